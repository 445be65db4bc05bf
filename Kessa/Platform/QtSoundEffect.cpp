#include "Kessa/Platform/QtSoundEffect.h"

#include <QDir>
#include <QUrl>
#include <cstdlib>

#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

namespace {

std::filesystem::path makeCueFolder() {
    try {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
            const std::filesystem::path folder = std::filesystem::path(runtime) / "kessa-cues";
            PrivateFiles::makeDirectory(folder);
            return folder;
        }
    } catch (const Error& error) {
        log(std::string("The cue sounds' folder could not be made: ") + error.what());
    }
    // mkdtemp makes a fresh 0700 folder that nobody else can have placed there.
    std::string pattern =
        (std::filesystem::path(QDir::tempPath().toStdString()) / "kessa-cues-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        log("The cue sounds have no folder: they stay silent.");
        return {};
    }
    return pattern;
}

}  // namespace

QtSoundEffect::QtSoundEffect(const std::filesystem::path& file) {
    effect_.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

std::filesystem::path QtSoundEffect::cueFolder() {
    static const std::filesystem::path folder = makeCueFolder();
    return folder;
}

std::unique_ptr<SoundEffect> QtSoundEffect::make(const std::string& name, const std::string& wav) {
    const std::filesystem::path folder = cueFolder();
    if (folder.empty()) return nullptr;
    const std::filesystem::path file = folder / (name + ".wav");
    try {
        auto decoded = WAV::decode(wav);
        if (!decoded) return nullptr;
        decoded->samples.resize(decoded->samples.size() +
                                static_cast<std::size_t>(decoded->sampleRate * kTrailingSilenceMs / 1000));
        PrivateFiles::write(WAV::encode(decoded->samples, decoded->sampleRate), file);
    } catch (const Error& error) {
        log("The " + name + " cue could not be written: " + error.what());
        return nullptr;
    }
    return std::make_unique<QtSoundEffect>(file);
}

}  // namespace kessa
