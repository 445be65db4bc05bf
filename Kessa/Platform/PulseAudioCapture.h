// AudioCapture on the PulseAudio server: one connection and one record stream per recording, with a
// 20 ms fragment so that chunks come at a steady pace. list() keeps one connection of its own for
// the object's life, made again only after it broke.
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
    std::unique_ptr<pulse::Connection> listing_;
};

}  // namespace kessa
