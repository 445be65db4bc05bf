#include "Kessa/Platform/FakeSoundServer.h"

#include <algorithm>

namespace kessa {

struct FakeSoundServer::Running {
    Target target;
    Block block;
    Ended ended;
};

class FakeSoundServer::Handle final : public SoundServer::Recording {
  public:
    Handle(FakeSoundServer& server, Running* running) : server_(server), running_(running) {}
    ~Handle() override { server_.remove(running_); }

  private:
    FakeSoundServer& server_;
    Running* running_;
};

class FakeSoundServer::WatchHandle final : public SoundServer::Watch {
  public:
    WatchHandle(FakeSoundServer& server, int id) : server_(server), id_(id) {}
    ~WatchHandle() override {
        std::lock_guard guard(server_.lock_);
        server_.watches_.erase(id_);
        server_.captureWatches_.erase(id_);
    }

  private:
    FakeSoundServer& server_;
    int id_;
};

AudioCapture::Listing FakeSoundServer::sources() {
    if (listRefusal) throw *listRefusal;
    return listing;
}

std::vector<SoundServer::ClientStream> FakeSoundServer::streams() {
    return clientStreams;
}

std::unique_ptr<SoundServer::Recording> FakeSoundServer::record(const Target& target, Block block,
                                                                Ended ended) {
    std::lock_guard guard(lock_);
    requested_.push_back(target);
    for (const auto& [refused, refusal] : refusals)
        if (refused == target) throw refusal;
    auto* running = new Running{target, std::move(block), std::move(ended)};
    running_.push_back(running);
    return std::make_unique<Handle>(*this, running);
}

std::unique_ptr<SoundServer::Watch> FakeSoundServer::watchStreams(Added added) {
    std::lock_guard guard(lock_);
    const int id = nextWatch_++;
    watches_.emplace(id, std::move(added));
    return std::make_unique<WatchHandle>(*this, id);
}

std::unique_ptr<SoundServer::Watch> FakeSoundServer::watchCapture(CaptureChanged changed, Lost lost) {
    std::lock_guard guard(lock_);
    const int id = nextWatch_++;
    captureWatches_.emplace(id, std::make_pair(std::move(changed), std::move(lost)));
    return std::make_unique<WatchHandle>(*this, id);
}

bool FakeSoundServer::captureChanged() {
    std::lock_guard guard(lock_);
    bool told = false;
    for (const auto& [id, calls] : captureWatches_) {
        if (!calls.first) continue;
        calls.first();
        told = true;
    }
    return told;
}

bool FakeSoundServer::loseCapture() {
    std::lock_guard guard(lock_);
    std::vector<Lost> calls;
    for (auto& [id, watch] : captureWatches_) {
        watch.first = nullptr;
        if (watch.second) calls.push_back(std::move(watch.second));
        watch.second = nullptr;
    }
    for (const Lost& call : calls) call();
    return !calls.empty();
}

bool FakeSoundServer::added(std::uint32_t sinkInput) {
    std::lock_guard guard(lock_);
    for (const auto& [id, added] : watches_) added(sinkInput);
    return !watches_.empty();
}

void FakeSoundServer::remove(Running* running) {
    std::lock_guard guard(lock_);
    const auto found = std::find(running_.begin(), running_.end(), running);
    if (found == running_.end()) return;
    running_.erase(found);
    delete running;
}

std::vector<SoundServer::Target> FakeSoundServer::recording() {
    std::lock_guard guard(lock_);
    std::vector<Target> targets;
    for (const Running* running : running_) targets.push_back(running->target);
    return targets;
}

std::vector<SoundServer::Target> FakeSoundServer::requested() {
    std::lock_guard guard(lock_);
    return requested_;
}

bool FakeSoundServer::feed(const Target& target, std::span<const float> samples, std::uint64_t hostTime) {
    // Held while the block runs, as the server's loop lock is: destroying a recording waits for it.
    std::lock_guard guard(lock_);
    bool fed = false;
    for (Running* running : running_) {
        if (!(running->target == target)) continue;
        running->block(samples, hostTime);
        fed = true;
    }
    return fed;
}

bool FakeSoundServer::end(const Target& target, int code) {
    std::lock_guard guard(lock_);
    std::vector<Ended> calls;
    for (Running* running : running_) {
        if (!(running->target == target) || !running->ended) continue;
        // An ended recording delivers nothing more, and says so once.
        calls.push_back(std::move(running->ended));
        running->ended = nullptr;
        running->block = [](std::span<const float>, std::uint64_t) {};
    }
    for (const Ended& call : calls) call(code);
    return !calls.empty();
}

}  // namespace kessa
