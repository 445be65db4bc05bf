// SoundServer on PulseAudio: each recording has a connection and a record stream of its own, with
// 100 ms fragments; a sink-input is watched on its sink's monitor through pa_stream_set_monitor_stream.
#pragma once

#include "Kessa/Platform/SoundServer.h"

namespace kessa {

class PulseSoundServer final : public SoundServer {
  public:
    static constexpr const char* kStreamName = "Kessa meeting";

    AudioCapture::Listing sources() override;
    std::vector<ClientStream> streams() override;
    std::unique_ptr<Recording> record(const Target& target, Block block, Ended ended) override;
    std::unique_ptr<Watch> watchStreams(Added added) override;
    std::unique_ptr<Watch> watchCapture(CaptureChanged changed, Lost lost) override;
};

}  // namespace kessa
