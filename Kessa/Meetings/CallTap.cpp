#include <QObject>
#include <algorithm>

#include "Kessa/Meetings/MeetingAudio.h"

namespace kessa {

namespace {

constexpr std::uint64_t kNanosecondsPerSample = 1'000'000'000u / SoundServer::kSampleRate;

std::string stepName(SoundServer::Refusal::Step step) {
    using Step = SoundServer::Refusal::Step;
    switch (step) {
        case Step::monitor:
            return "tap";
        case Step::format:
            return "tap format";
        case Step::device:
            return "device";
        case Step::start:
            return "start";
        case Step::server:
        case Step::denied:
        case Step::reader:
            break;
    }
    return "reader";
}

}  // namespace

CallMixer::CallMixer(std::size_t streams, Output output) : lanes_(streams), output_(std::move(output)) {}

void CallMixer::add(std::size_t stream, std::span<const float> samples, std::uint64_t hostTime) {
    std::lock_guard guard(lock_);
    if (stream >= lanes_.size() || !lanes_[stream].active) return;
    Lane& lane = lanes_[stream];
    if (lane.samples.empty()) lane.hostTime = hostTime;
    lane.samples.insert(lane.samples.end(), samples.begin(), samples.end());
    drain();
}

void CallMixer::remove(std::size_t stream) {
    std::lock_guard guard(lock_);
    if (stream >= lanes_.size()) return;
    lanes_[stream].active = false;
    drain();
}

void CallMixer::drain() {
    std::vector<float> block(kBlock);
    for (;;) {
        std::size_t most = 0;
        bool everyActiveFull = true;
        for (const Lane& lane : lanes_) {
            most = std::max(most, lane.samples.size());
            if (lane.active && lane.samples.size() < kBlock) everyActiveFull = false;
        }
        // Wait for every live stream's block, unless one of them has fallen too far behind.
        if (most < kBlock || (!everyActiveFull && most < kMaximumLag)) return;
        std::fill(block.begin(), block.end(), 0.0f);
        std::optional<std::uint64_t> hostTime;
        for (Lane& lane : lanes_) {
            const std::size_t taken = std::min(kBlock, lane.samples.size());
            if (taken == 0) continue;
            if (!hostTime) hostTime = lane.hostTime;
            for (std::size_t i = 0; i < taken; ++i) block[i] += lane.samples[i];
            lane.samples.erase(lane.samples.begin(),
                               lane.samples.begin() + static_cast<std::ptrdiff_t>(taken));
            lane.hostTime += taken * kNanosecondsPerSample;
        }
        output_(block, *hostTime);
    }
}

CallTap::Failure::Failure(std::string step, int status)
    : Error("The call's sound could not be recorded (" + step + ", " + std::to_string(status) + ")."),
      step_(std::move(step)),
      status_(status) {}

CallTap::CallTap(SoundServer& server) : server_(server), mainThread_(std::make_unique<QObject>()) {}

CallTap::~CallTap() {
    stop();
    mainThread_.reset();
}

std::unique_ptr<SoundServer::Recording> CallTap::record(const SoundServer::Target& target, std::size_t lane) {
    std::weak_ptr<CallMixer> mixer = mixer_;
    QObject* context = mainThread_.get();
    ChannelWriter* writer = writer_;
    return server_.record(
        target,
        [mixer, lane](std::span<const float> samples, std::uint64_t hostTime) {
            if (auto live = mixer.lock()) live->add(lane, samples, hostTime);
        },
        [this, mixer, lane, context, writer](int) {
            if (auto live = mixer.lock()) live->remove(lane);
            // What came before is readable whole while no stream is tapped.
            writer->settle();
            QMetaObject::invokeMethod(
                context,
                [this] {
                    if (onEnded) onEnded();
                },
                Qt::QueuedConnection);
        });
}

void CallTap::start(const std::vector<std::uint32_t>& processes, ChannelWriter& writer) {
    ChannelWriter* channel = &writer;
    writer_ = channel;
    const auto output = [channel](std::span<const float> samples, std::uint64_t hostTime) {
        channel->append(samples, AudioFormat{SoundServer::kSampleRate, 1}, hostTime);
    };
    mixer_ = std::make_shared<CallMixer>(processes.size(), output);
    try {
        for (std::size_t lane = 0; lane < processes.size(); ++lane)
            recordings_.push_back(record(SoundServer::Target::stream(processes[lane]), lane));
    } catch (const SoundServer::Refusal& refusal) {
        using Step = SoundServer::Refusal::Step;
        if (refusal.step != Step::monitor && refusal.step != Step::start)
            throw Failure(stepName(refusal.step), refusal.code);
        // The server will not watch one stream: record everything the computer plays instead.
        recordings_.clear();
        mixer_ = std::make_shared<CallMixer>(1, output);
        try {
            recordings_.push_back(record(SoundServer::Target::sinkMonitor(), 0));
        } catch (const SoundServer::Refusal&) {
            throw Failure(stepName(refusal.step), refusal.code);
        }
        wholeOutput_ = true;
    }
}

void CallTap::stop() {
    recordings_.clear();
    mixer_.reset();
}

}  // namespace kessa
