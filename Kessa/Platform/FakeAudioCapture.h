// An AudioCapture for tests: a listing and refusals set by the test, and chunks fed by the test from
// any thread, as the server's thread would.
#pragma once

#include <mutex>
#include <optional>

#include "Kessa/Platform/AudioCapture.h"

namespace kessa {

class FakeAudioCapture final : public AudioCapture {
  public:
    Listing listing;
    std::optional<Refusal> listRefusal;   // thrown by list()
    std::optional<Refusal> startRefusal;  // thrown by start()

    Listing list() override;
    void start(const std::string& source, Chunk chunk) override;
    void stop() override;

    // The source of the running recording, if one runs.
    std::optional<std::string> recordingSource();
    // Hands the samples to the running recording; false when none runs.
    bool feed(std::span<const float> samples);

  private:
    std::mutex lock_;
    std::optional<std::string> source_;
    Chunk chunk_;
};

}  // namespace kessa
