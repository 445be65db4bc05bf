#include "Kessa/Dictation/OutputVolume.h"

#include <nlohmann/json.hpp>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

namespace {

constexpr const char* kNotWrittenBack =
    "The output's former volume could not be written back; it is tried again at the next start.";

// The record: the saved state and the change made, so that a leftover is undone only while the sink
// still shows that change (a volume the user set since is theirs).
struct Record {
    OutputVolume::Saved saved;
    bool mutedByUs = false;
    std::optional<std::vector<std::uint32_t>> loweredTo;
};

std::string encode(const Record& record) {
    nlohmann::json json{{"sink", record.saved.sink}, {"mutedByUs", record.mutedByUs}};
    if (record.saved.volumes) json["volumes"] = *record.saved.volumes;
    if (record.saved.muted) json["muted"] = *record.saved.muted;
    if (record.loweredTo) json["loweredTo"] = *record.loweredTo;
    return json.dump(2);
}

std::optional<Record> decode(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("sink") || !json["sink"].is_string()) return std::nullopt;
    try {
        Record record;
        record.saved.sink = json["sink"].get<std::string>();
        if (json.contains("volumes"))
            record.saved.volumes = json["volumes"].get<std::vector<std::uint32_t>>();
        if (json.contains("muted")) record.saved.muted = json["muted"].get<bool>();
        record.mutedByUs = json.value("mutedByUs", false);
        if (json.contains("loweredTo"))
            record.loweredTo = json["loweredTo"].get<std::vector<std::uint32_t>>();
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

OutputVolume::OutputVolume(OutputSink& sink, std::filesystem::path record)
    : sink_(sink), record_(std::move(record)) {}

std::filesystem::path OutputVolume::recordFile(const KessaHome& home) {
    return home.root() / "output-volume.json";
}

std::optional<OutputVolume::Saved> OutputVolume::apply(SoundWhileRecording behaviour) {
    if (behaviour == SoundWhileRecording::keepPlaying) return std::nullopt;
    const auto name = sink_.defaultSink();
    if (!name) return std::nullopt;
    Record record{{*name, sink_.volumes(*name), sink_.muted(*name)}, false, std::nullopt};
    if (behaviour == SoundWhileRecording::mute) record.mutedByUs = record.saved.muted.has_value();
    if (behaviour == SoundWhileRecording::lower && record.saved.volumes) {
        std::vector<std::uint32_t> lowered;
        for (const std::uint32_t volume : *record.saved.volumes)
            lowered.push_back(static_cast<std::uint32_t>(volume * kLoweredShare));
        record.loweredTo = lowered;
    }
    try {
        PrivateFiles::makeDirectory(record_.parent_path());
        PrivateFiles::write(encode(record), record_);
    } catch (const Error& error) {
        log(std::string("The output is left as it is: its state could not be saved: ") + error.what());
        return std::nullopt;
    }
    if (record.mutedByUs) sink_.setMuted(*name, true);
    if (record.loweredTo) sink_.setVolumes(*name, *record.loweredTo);
    return record.saved;
}

bool OutputVolume::writeBack(const Saved& saved) {
    bool written = true;
    if (saved.volumes) written = sink_.setVolumes(saved.sink, *saved.volumes) && written;
    if (saved.muted) written = sink_.setMuted(saved.sink, *saved.muted) && written;
    return written;
}

void OutputVolume::restore(const std::optional<Saved>& saved) {
    if (!saved) return;
    if (!writeBack(*saved)) {
        log(kNotWrittenBack);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(record_, ignored);
}

void OutputVolume::restoreLeftover() {
    std::error_code missing;
    if (!std::filesystem::exists(record_, missing)) return;
    std::optional<Record> record;
    try {
        record = decode(PrivateFiles::read(record_));
    } catch (const Error& error) {
        log(std::string("The saved output state could not be read: ") + error.what());
    }
    if (record) {
        const Saved& saved = record->saved;
        const auto mutedNow = sink_.muted(saved.sink);
        const auto volumesNow = sink_.volumes(saved.sink);
        // A sink that is not there now may come back as it was left.
        if (!mutedNow && !volumesNow) return;
        const bool stillMuted = record->mutedByUs && mutedNow == true;
        const bool stillLowered = record->loweredTo && volumesNow == record->loweredTo;
        if (stillMuted || stillLowered) {
            if (!writeBack(saved)) {
                log(kNotWrittenBack);
                return;
            }
            log("The output's volume was put back as it was before an unfinished recording.");
        }
    } else {
        log("The saved output state is unreadable and was removed.");
    }
    std::error_code ignored;
    std::filesystem::remove(record_, ignored);
}

}  // namespace kessa
