// An OutputSink for tests: sinks kept in memory, each read or write able to fail, and every write
// recorded in order.
#pragma once

#include <functional>
#include <map>

#include "Kessa/Platform/OutputSink.h"

namespace kessa {

class FakeOutputSink final : public OutputSink {
  public:
    struct Sink {
        std::optional<std::vector<std::uint32_t>> volumes;  // absent: the volume cannot be read or set
        std::optional<bool> muted;                          // absent: the mute state cannot be read or set
    };
    struct Write {
        std::string sink;
        std::optional<std::vector<std::uint32_t>> volumes;
        std::optional<bool> muted;

        bool operator==(const Write&) const = default;
    };

    std::optional<std::string> defaultName;
    std::map<std::string, Sink> sinks;
    std::vector<Write> writes;
    std::function<void(const Write&)> onWrite;  // called before each write takes effect

    std::optional<std::string> defaultSink() override { return defaultName; }
    std::optional<std::vector<std::uint32_t>> volumes(const std::string& sink) override;
    std::optional<bool> muted(const std::string& sink) override;
    bool setVolumes(const std::string& sink, const std::vector<std::uint32_t>& volumes) override;
    bool setMuted(const std::string& sink, bool muted) override;
};

}  // namespace kessa
