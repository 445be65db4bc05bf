// A SoundServer for tests: sources, streams and refusals set by the test; blocks fed and recordings
// ended by the test from any thread, as the server's thread would.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Kessa/Platform/SoundServer.h"

namespace kessa {

class FakeSoundServer final : public SoundServer {
  public:
    AudioCapture::Listing listing;
    std::optional<AudioCapture::Refusal> listRefusal;  // thrown by sources()
    std::vector<ClientStream> clientStreams;
    // record() of a target equal to the key throws the refusal.
    std::vector<std::pair<Target, Refusal>> refusals;

    AudioCapture::Listing sources() override;
    std::vector<ClientStream> streams() override;
    std::unique_ptr<Recording> record(const Target& target, Block block, Ended ended) override;
    std::unique_ptr<Watch> watchStreams(Added added) override;
    std::unique_ptr<Watch> watchCapture(CaptureChanged changed, Lost lost) override;

    // The targets of the running recordings, oldest first.
    std::vector<Target> recording();
    // Every target record() was asked for, refused ones included.
    std::vector<Target> requested();
    // Hands the block to the running recordings of the target; false when none runs.
    bool feed(const Target& target, std::span<const float> samples, std::uint64_t hostTime);
    // Ends the running recordings of the target as the server would; false when none runs.
    bool end(const Target& target, int code = 0);
    // Tells the running watches of a new sink-input; false when none runs.
    bool added(std::uint32_t sinkInput);
    // Tells the running capture watches that a source-output changed; false when none hears it.
    bool captureChanged();
    // Tells the running capture watches that the server went away; they hear nothing more.
    bool loseCapture();

  private:
    struct Running;
    class Handle;
    class WatchHandle;
    void remove(Running* running);

    std::recursive_mutex lock_;
    std::vector<Running*> running_;
    std::vector<Target> requested_;
    std::map<int, Added> watches_;
    std::map<int, std::pair<CaptureChanged, Lost>> captureWatches_;
    int nextWatch_ = 0;
};

}  // namespace kessa
