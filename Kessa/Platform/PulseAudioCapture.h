// AudioCapture on the PulseAudio server: one connection and one record stream per recording, with a
// 20 ms fragment so that chunks come at a steady pace; each list() makes a short connection of its own.
#pragma once

#include <memory>

#include "Kessa/Platform/AudioCapture.h"

namespace kessa {

namespace pulse {
class Connection;
}

class PulseAudioCapture final : public AudioCapture {
  public:
    static constexpr long kFragmentMs = 20;

    PulseAudioCapture();
    ~PulseAudioCapture() override;

    Listing list() override;
    void start(const std::string& source, Chunk chunk) override;
    void stop() override;

  private:
    struct Recording;
    std::unique_ptr<Recording> recording_;
};

}  // namespace kessa
