// OutputSink on the PulseAudio server, over one connection made at the first call and made again
// when the server went away.
#pragma once

#include <memory>

#include "Kessa/Platform/OutputSink.h"

namespace kessa {

namespace pulse {
class Connection;
}

class PulseAudioOutputSink final : public OutputSink {
  public:
    PulseAudioOutputSink();
    ~PulseAudioOutputSink() override;

    std::optional<std::string> defaultSink() override;
    std::optional<std::vector<std::uint32_t>> volumes(const std::string& sink) override;
    std::optional<bool> muted(const std::string& sink) override;
    bool setVolumes(const std::string& sink, const std::vector<std::uint32_t>& volumes) override;
    bool setMuted(const std::string& sink, bool muted) override;

  private:
    struct SinkState {
        std::vector<std::uint32_t> volumes;
        bool muted = false;
    };
    pulse::Connection* connection();
    std::optional<SinkState> state(const std::string& sink);

    std::unique_ptr<pulse::Connection> connection_;
};

}  // namespace kessa
