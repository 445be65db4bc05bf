// Mutes or lowers the default output while a recording runs and puts it back afterwards. What was
// there before is written to a private record in the data folder before anything changes, so that a
// run that ends without its restore is mended at the next start. Runs on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Platform/OutputSink.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class OutputVolume {
  public:
    static constexpr double kLoweredShare = 0.25;

    // The sink that was changed and its state before the change; a read that failed is absent.
    struct Saved {
        std::string sink;
        std::optional<std::vector<std::uint32_t>> volumes;
        std::optional<bool> muted;

        bool operator==(const Saved&) const = default;
    };

    OutputVolume(OutputSink& sink, std::filesystem::path record);
    // The record "output-volume.json" in the data folder.
    static std::filesystem::path recordFile(const KessaHome& home);

    // Nothing for keepPlaying, without a default sink, or when the record cannot be written (then
    // nothing is changed). Mutes only when the old mute state was read, lowers only when the volumes were.
    std::optional<Saved> apply(SoundWhileRecording behaviour);
    // Writes back what was read, then removes the record; a sink that cannot be written keeps the
    // record for the next start.
    void restore(const std::optional<Saved>& saved);
    // At start: a record left behind is restored when the sink still shows our change, then removed.
    void restoreLeftover();

  private:
    bool writeBack(const Saved& saved);

    OutputSink& sink_;
    std::filesystem::path record_;
};

}  // namespace kessa
