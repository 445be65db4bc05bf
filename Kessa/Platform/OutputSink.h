// The sound server's default output: its channel volumes (in the server's units, where the full
// volume is kNormalVolume) and its mute switch, addressed by sink name. Reads give nothing and writes
// false when the server or the sink cannot be reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

class OutputSink {
  public:
    static constexpr std::uint32_t kNormalVolume = 0x10000U;

    OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    virtual ~OutputSink() = default;

    virtual std::optional<std::string> defaultSink() = 0;
    virtual std::optional<std::vector<std::uint32_t>> volumes(const std::string& sink) = 0;
    virtual std::optional<bool> muted(const std::string& sink) = 0;
    virtual bool setVolumes(const std::string& sink, const std::vector<std::uint32_t>& volumes) = 0;
    virtual bool setMuted(const std::string& sink, bool muted) = 0;
};

}  // namespace kessa
