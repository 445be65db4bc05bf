#include "Kessa/Engines/Install/ModelInstaller.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "Kessa/Engines/Install/HubClient.h"
#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/VocabularyBooster.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/SettingsStore.h"

extern char** environ;

namespace kessa {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSpeechPackage = "pocketsphinx-en-us";
constexpr const char* kVoiceDetectorPackage = "libwebrtc-audio-processing1";
constexpr const char* kVoiceDetectorLibrary = "libwebrtc_audio_processing.so.1";
constexpr const char* kPhonemizerPackage = "espeak-ng";
constexpr const char* kOfflineSpeechStep = "Offline speech model";

// Downloads are allowed only while an installation runs; every way out switches them off again.
struct OnlineWhileAlive {
    OnlineWhileAlive() { HubClient::setOffline(false); }
    ~OnlineWhileAlive() { HubClient::setOffline(true); }
    OnlineWhileAlive(const OnlineWhileAlive&) = delete;
    OnlineWhileAlive& operator=(const OnlineWhileAlive&) = delete;
};

// Copies and downloads make files as their sources or the umask say; every way out of a run leaves
// the models' whole tree owner-only, like the rest of the data folder, whichever step wrote it.
struct PrivateWhenDone {
    fs::path folder;
    ~PrivateWhenDone() { PrivateFiles::tightenTree(folder); }
};

fs::path stagingFolder(const fs::path& folder) {
    return folder.parent_path() / (".partial-" + folder.filename().string());
}

// Runs the program with a fixed argument vector (no shell), its output dropped; true when it exits 0.
bool runsCleanly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Error missingPackage(const std::string& package) {
    return Error("The Debian package " + package + " is not installed.");
}

// The regular files below a model source, as (source, path relative to the source's parent).
struct CopyList {
    std::vector<std::pair<fs::path, fs::path>> files;
    std::uintmax_t bytes = 0;

    void add(const fs::path& source, const fs::path& relative) {
        files.emplace_back(source, relative);
        bytes += fs::file_size(source);
    }
    void addFolder(const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                add(entry.path(), folder.filename() / fs::relative(entry.path(), folder));
        }
    }
};

// Copies the files into target, reporting the bytes copied as a fraction.
void copyFiles(const CopyList& list, const fs::path& target, const std::function<void(double)>& progress) {
    std::uintmax_t done = 0;
    std::vector<char> buffer(1 << 20);
    for (const auto& [source, relative] : list.files) {
        const fs::path destination = target / relative;
        fs::create_directories(destination.parent_path());
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (!in || !out) throw Error("Kessa could not copy " + source.string() + ".");
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = in.gcount();
            if (count <= 0) break;
            out.write(buffer.data(), count);
            if (!out) throw Error("Kessa could not write " + destination.string() + ".");
            done += static_cast<std::uintmax_t>(count);
            if (progress && list.bytes > 0)
                progress(static_cast<double>(done) / static_cast<double>(list.bytes));
        }
        if (!out.flush()) throw Error("Kessa could not write " + destination.string() + ".");
    }
}

// A copy whose files differ in size from the package's was cut short or changed since: it is copied
// again. Without the package there is nothing to hold it against.
bool sameSizesAsSource(const fs::path& source, const fs::path& folder, bool withLanguageModel) {
    std::vector<fs::path> names;
    for (const char* file : LocalModels::kAcousticModelFiles)
        names.push_back(fs::path(LocalModels::kAcousticModelFolder) / file);
    names.emplace_back(LocalModels::kDictionaryFile);
    if (withLanguageModel) names.emplace_back(LocalModels::kLanguageModelFile);
    for (const fs::path& name : names) {
        std::error_code error;
        const auto expected = fs::file_size(source / name, error);
        if (error) continue;
        const auto found = fs::file_size(folder / name, error);
        if (error || found != expected) return false;
    }
    return true;
}

void writeJSON(const fs::path& file, const nlohmann::json& value) {
    PrivateFiles::write(value.dump(2) + "\n", file);
}

// Builds a model folder in its staging folder and moves it into place in one rename, replacing an
// incomplete folder that stood there. On failure the staging folder is removed and the error thrown.
void buildInPlace(const fs::path& folder, const std::function<void(const fs::path& staging)>& fill) {
    const fs::path staging = stagingFolder(folder);
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    try {
        PrivateFiles::makeDirectory(staging);
        fill(staging);
        if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
        fs::rename(staging, folder);
    } catch (const Error&) {
        fs::remove_all(staging, ignored);
        throw;
    } catch (const std::exception& error) {
        fs::remove_all(staging, ignored);
        throw Error("Kessa could not install " + folder.filename().string() + ": " + error.what() + ".");
    }
}

// The language model's downloader over the hub client: checks the identifier before anything is
// fetched and takes "main" when no revision is asked for.
struct HubBridge {
    const HubClient& upstream;

    fs::path download(const std::string& repo, const std::optional<std::string>& revision,
                      const HubClient::Progress& progress) const {
        if (!HubClient::isRepositoryID(repo)) throw Error("\"" + repo + "\" is not a model hub repository.");
        return upstream.downloadLanguageModel(repo, revision.value_or("main"), progress);
    }
};

}  // namespace

ModelInstaller::Sources ModelInstaller::Sources::fromEnvironment(
    const std::map<std::string, std::string>& environment) {
    Sources sources;
    if (const auto it = environment.find(kDebianModelsVariable);
        it != environment.end() && !it->second.empty())
        sources.debianModels = it->second;
    if (const auto it = environment.find("HOME"); it != environment.end() && !it->second.empty())
        sources.formerHubCache = fs::path(it->second) / ".cache" / "huggingface" / "hub";
    sources.hubURL = HubClient::baseURL(environment);
    return sources;
}

LocalModels ModelInstaller::chosen(const KessaHome& home) {
    const Settings settings = SettingsStore(home).load();
    return LocalModels(home, RewriteModel::named(settings.languageModelID).repo);
}

void ModelInstaller::copyIfPresent(const fs::path& oldFolder, const fs::path& newFolder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(oldFolder, error))) return;
    if (fs::exists(fs::symlink_status(newFolder, error))) return;
    const fs::path staging = stagingFolder(newFolder);
    fs::remove_all(staging, error);
    fs::create_directories(newFolder.parent_path(), error);
    if (!error)
        fs::copy(oldFolder, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) fs::rename(staging, newFolder, error);
    // A failed copy is not an error: the model is then installed afresh.
    if (error) fs::remove_all(staging, error);
}

namespace {

// An exclusive flock on the models' lock file, held while the installer writes. The kernel drops it
// with the process, so a killed installer never leaves it stale.
class InstallLock {
  public:
    InstallLock(const fs::path& file, const std::function<void()>& waiting) {
        descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0)
            throw Error("The models' lock file " + file.string() +
                        " could not be opened: " + std::strerror(errno));
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EWOULDBLOCK) {
            if (waiting) waiting();
            while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
            }
            return;
        }
        const int error = errno;
        ::close(descriptor_);
        throw Error("The models' lock file " + file.string() +
                    " could not be locked: " + std::strerror(error));
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    ~InstallLock() { ::close(descriptor_); }

  private:
    int descriptor_ = -1;
};

}  // namespace

void ModelInstaller::install(const Progress& progress, const std::function<void()>& waiting) const {
    PrivateFiles::makeDirectory(models_.home().models());
    const InstallLock lock(models_.home().models() / kLockName, waiting);
    const PrivateWhenDone tightened{models_.home().models()};
    const OnlineWhileAlive online;

    // Each speech model: take over an earlier copy, then install what is still missing.
    const auto speechStep = [&](const std::function<bool()>& isInstalled, const char* formerName,
                                const fs::path& folder, const std::function<void()>& installIt) {
        if (isInstalled()) return;
        if (sources_.formerSpeechModels) copyIfPresent(*sources_.formerSpeechModels / formerName, folder);
        if (!isInstalled()) installIt();
    };
    // Offline models whose files are there but did not load, or differ from the package's, are copied again.
    const auto sphinxUsable = [&] {
        return models_.hasSphinxSpeech() && !models_.sphinxLoadFailure() &&
               sameSizesAsSource(sources_.debianModels, models_.parakeetDirectory(), true);
    };
    speechStep(sphinxUsable, "parakeet-ultra", models_.parakeetDirectory(),
               [&] { installSpeechModel(progress); });
    speechStep([&] { return models_.hasVAD(); }, "silero-vad", models_.vadDirectory(),
               [&] {
                   progress("Voice detection", 0);
                   installVoiceDetector();
               });
    speechStep([&] { return models_.hasSpeakers(); }, "speaker-diarization", models_.speakersDirectory(),
               [&] {
                   progress("Speaker model", 0);
                   installSpeakerModel();
               });
    const auto boosterUsable = [&] {
        return models_.hasBooster() &&
               sameSizesAsSource(sources_.debianModels, models_.boosterDirectory(), false);
    };
    speechStep(boosterUsable, "parakeet-ctc-110m-coreml", models_.boosterDirectory(), [&] {
        progress("Keyword model", 0);
        installKeywordModel();
    });
    // The downloads: one that fails does not keep the other from being tried. Both usually fail for
    // one cause (the hub cannot be reached), which is then said once.
    std::string failures;
    std::vector<std::string> said;
    const auto attempt = [&](const std::function<void()>& download) {
        try {
            download();
        } catch (const Error& error) {
            const std::string sentence = error.what();
            if (std::find(said.begin(), said.end(), sentence) != said.end()) return;
            said.push_back(sentence);
            failures += (failures.empty() ? "" : " ") + sentence;
        }
    };
    if (!sources_.speechModelRepo.empty() && neuralModelNeeded())
        attempt([&] { installNeuralSpeechModel(progress); });
    if (!models_.languageModelDirectory()) {
        const std::string cacheName = models_.languageModelCacheName();
        if (sources_.formerHubCache)
            copyIfPresent(*sources_.formerHubCache / cacheName, models_.huggingFaceCache() / cacheName);
        if (!models_.languageModelDirectory()) attempt([&] { installLanguageModel(progress); });
    }
    if (!failures.empty()) throw Error(failures);
    progress("Ready", 1);
}

void ModelInstaller::installSpeechModel(const Progress& progress) const {
    const fs::path& source = sources_.debianModels;
    if (!LocalModels::hasSpeechModelFiles(source, true)) throw missingPackage(kSpeechPackage);
    // Its own step: the neural model's download, which follows, is the "Speech model" one, and a line
    // that went to 100 % never starts again at 0 %.
    progress(kOfflineSpeechStep, 0);
    buildInPlace(models_.parakeetDirectory(), [&](const fs::path& staging) {
        CopyList list;
        list.addFolder(source / LocalModels::kAcousticModelFolder);
        list.add(source / LocalModels::kLanguageModelFile, LocalModels::kLanguageModelFile);
        list.add(source / LocalModels::kDictionaryFile, LocalModels::kDictionaryFile);
        copyFiles(list, staging, [&](double fraction) { progress(kOfflineSpeechStep, fraction); });
        // The neural model's files share the folder: they move along rather than being replaced, with
        // the mark of their own failed load.
        for (const char* name : {LocalModels::kNeuralWeightsFile, LocalModels::kNeuralConfigFile,
                                 LocalModels::kNeuralLoadFailureFile})
            if (fs::exists(fs::symlink_status(models_.parakeetDirectory() / name)))
                fs::rename(models_.parakeetDirectory() / name, staging / name);
    });
}

bool ModelInstaller::neuralModelNeeded() const {
    if (!models_.hasParakeet() || models_.neuralLoadFailure()) return true;
    // Files cut short or garbled are found without loading the weights: the configuration must read
    // and the weights file's header must describe tensors that lie inside it.
    const fs::path folder = models_.parakeetDirectory();
    try {
        ParakeetConfig::load(folder / LocalModels::kNeuralConfigFile);
        SafetensorsWeights::openFile(folder / LocalModels::kNeuralWeightsFile);
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

void ModelInstaller::installNeuralSpeechModel(const Progress& progress) const {
    const std::string& repo = sources_.speechModelRepo;
    if (!HubClient::isRepositoryID(repo)) throw Error("\"" + repo + "\" is not a model hub repository.");
    progress("Speech model", 0);
    const HubClient hub(sources_.hubURL, models_.huggingFaceCache());
    const fs::path snapshot =
        hub.downloadFiles(repo, "main", {LocalModels::kNeuralWeightsFile, LocalModels::kNeuralConfigFile},
                          [&](double fraction) { progress("Speech model", fraction); });
    // A repository of another kind is refused before its files take the fallback's place.
    try {
        ParakeetConfig::load(snapshot / LocalModels::kNeuralConfigFile);
    } catch (const Error& error) {
        throw Error("The speech model " + repo + " cannot be used. " + error.what());
    }
    // The files become plain private files of the model folder: each blob moves in under a staging name
    // and then takes its own, the configuration last; the hub's copy is then gone.
    const fs::path folder = models_.parakeetDirectory();
    PrivateFiles::makeDirectory(folder);
    for (const char* name : {LocalModels::kNeuralWeightsFile, LocalModels::kNeuralConfigFile}) {
        std::error_code error;
        const fs::path blob = fs::canonical(snapshot / name, error);
        const fs::path staging = folder / (std::string(".partial-") + name);
        if (!error) fs::rename(blob, staging, error);
        if (!error) fs::permissions(staging, fs::perms::owner_read | fs::perms::owner_write, error);
        if (!error) fs::rename(staging, folder / name, error);
        if (error)
            throw Error("Kessa could not move the speech model's " + std::string(name) +
                        " into place: " + error.message() + ".");
    }
    std::error_code ignored;
    // The files that failed to load are gone, and their mark with them.
    fs::remove(folder / LocalModels::kNeuralLoadFailureFile, ignored);
    fs::remove_all(hub.repositoryFolder(repo), ignored);
}

void ModelInstaller::installVoiceDetector() const {
    // The detector is WebRTC's; its library must load for the settings to be of any use.
    void* library = dlopen(kVoiceDetectorLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!library) throw missingPackage(kVoiceDetectorPackage);
    dlclose(library);
    PrivateFiles::makeDirectory(models_.vadDirectory());
    // WebRTC's low likelihood setting (1): the dynamics factor of the gate keeps steady noise out.
    writeJSON(models_.vadDirectory() / LocalModels::kVoiceDetectorFile, {{"likelihood", 1}});
}

void ModelInstaller::installSpeakerModel() const {
    const fs::path folder = models_.speakersDirectory();
    PrivateFiles::makeDirectory(folder);
    // clusterThreshold is the average cosine similarity two groups of voice windows need to merge;
    // chosen with the diarization benchmark on generated meetings.
    writeJSON(folder / LocalModels::kSpeakerFiles[0], {{"sampleRate", 16000},
                                                       {"windowMilliseconds", 1500},
                                                       {"stepMilliseconds", 750},
                                                       {"clusterThreshold", 0.0},
                                                       {"minimumSpeakers", 1},
                                                       {"maximumSpeakers", 8},
                                                       {"lowHz", 100},
                                                       {"highHz", 7000},
                                                       {"filters", 40},
                                                       {"foldShare", 0.02}});
    // The marker goes last: it is what says the folder is complete.
    PrivateFiles::write(std::string(LocalModels::kPinnedSpeakerRevision) + "\n",
                        folder / LocalModels::kSpeakerRevisionFile);
}

void ModelInstaller::installKeywordModel() const {
    const fs::path& source = sources_.debianModels;
    if (!LocalModels::hasSpeechModelFiles(source, false)) throw missingPackage(kSpeechPackage);
    // Keywords outside the dictionary are spelled out in phones by espeak-ng.
    if (!runsCleanly({"espeak-ng", "--version"})) throw missingPackage(kPhonemizerPackage);
    buildInPlace(models_.boosterDirectory(), [&](const fs::path& staging) {
        CopyList list;
        list.addFolder(source / LocalModels::kAcousticModelFolder);
        list.add(source / LocalModels::kDictionaryFile, LocalModels::kDictionaryFile);
        copyFiles(list, staging, nullptr);
        PrivateFiles::write(VocabularyBooster::defaultSettingsFile(),
                            staging / LocalModels::kBoosterSettingsFile);
    });
}

void ModelInstaller::installLanguageModel(const Progress& progress) const {
    const std::string& repo = models_.languageModelRepo();
    progress("Language model", 0);
    const HubClient hub(sources_.hubURL, models_.huggingFaceCache());
    HubBridge{hub}.download(repo, "main", [&](double fraction) { progress("Language model", fraction); });
    // A download that reports no error can still leave files out (the hub may not list them).
    if (!models_.languageModelDirectory())
        throw Error("The language model " + repo + " is incomplete after its download.");
}

}  // namespace kessa
