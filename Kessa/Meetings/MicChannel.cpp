#include <QObject>

#include "Kessa/Dictation/MicRecorder.h"
#include "Kessa/Meetings/MeetingAudio.h"

namespace kessa {

namespace {

// The listing the channel already read, offered to the device choice dictation uses.
class ReadListing final : public AudioCapture {
  public:
    explicit ReadListing(Listing listing) : listing_(std::move(listing)) {}
    Listing list() override { return listing_; }
    void start(const std::string&, Chunk) override {}
    void stop() override {}

  private:
    Listing listing_;
};

MicRecorder::Failure failure(const SoundServer::Refusal& refusal) {
    using Step = SoundServer::Refusal::Step;
    if (refusal.step == Step::denied) return MicRecorder::Failure::permissionDenied();
    if (refusal.step == Step::server) return MicRecorder::Failure::noInput();
    return MicRecorder::Failure::deviceSelection(refusal.code);
}

}  // namespace

MicChannel::MicChannel(ChannelWriter& writer, std::optional<std::string> deviceUID, SoundServer& server)
    : writer_(writer),
      deviceUID_(std::move(deviceUID)),
      server_(server),
      serverBack_([&server] { return SoundReturn::reachable(server); }),
      mainThread_(std::make_unique<QObject>()) {}

MicChannel::~MicChannel() {
    recording_.reset();
    mainThread_.reset();
}

void MicChannel::start() {
    recording_.reset();
    source_.clear();
    AudioCapture::Listing listing;
    try {
        listing = server_.sources();
    } catch (const AudioCapture::Refusal& refusal) {
        if (refusal.kind == AudioCapture::Refusal::Kind::accessDenied)
            throw MicRecorder::Failure::permissionDenied();
        throw MicRecorder::Failure::noInput();
    }
    ReadListing choices(std::move(listing));
    // The note about a missing chosen microphone is for dictation; a meeting takes the default silently.
    const std::string source = MicRecorder::select(deviceUID_, choices).source;

    const std::uint64_t generation = ++generation_;
    QObject* context = mainThread_.get();
    ChannelWriter* writer = &writer_;
    try {
        recording_ = server_.record(
            SoundServer::Target::source(source),
            [writer](std::span<const float> samples, std::uint64_t hostTime) {
                writer->append(samples, AudioFormat{SoundServer::kSampleRate, 1}, hostTime);
            },
            [this, writer, context, generation](int) {
                // What came before the loss is readable whole while the channel waits.
                writer->settle();
                QMetaObject::invokeMethod(
                    context,
                    [this, generation] {
                        if (generation == generation_ && observing_) restart();
                    },
                    Qt::QueuedConnection);
            });
    } catch (const SoundServer::Refusal& refusal) {
        throw failure(refusal);
    }
    source_ = source;
    observing_ = true;
}

void MicChannel::restart() {
    try {
        start();
    } catch (const Error& error) {
        // One word per loss of the server; after one, the channel tries until it records again (a
        // server that is back may not have its sources yet).
        if (!serverLost_) {
            if (onFailure) onFailure(error);
            serverLost_ = !SoundReturn::reachable(server_);
        }
        if (serverLost_)
            serverBack_.await([this] {
                if (observing_) restart();
            });
        return;
    }
    if (!serverLost_) return;
    serverLost_ = false;
    if (onResumed) onResumed();
}

void MicChannel::stop() {
    observing_ = false;
    serverLost_ = false;
    serverBack_.cancel();
    ++generation_;
    recording_.reset();
    source_.clear();
}

bool MicChannel::isRunning() const {
    return recording_ != nullptr;
}

std::string MicChannel::source() const {
    return source_;
}

}  // namespace kessa
