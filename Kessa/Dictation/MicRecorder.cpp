#include "Kessa/Dictation/MicRecorder.h"

#include <QObject>
#include <algorithm>

#include "Kessa/Dictation/AudioDevices.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "KessaCore/Audio/LevelHistory.h"

namespace kessa {

namespace {

MicRecorder::Failure failure(const AudioCapture::Refusal& refusal) {
    switch (refusal.kind) {
        case AudioCapture::Refusal::Kind::accessDenied:
            return MicRecorder::Failure::permissionDenied();
        case AudioCapture::Refusal::Kind::formatRefused:
            return MicRecorder::Failure::converter();
        case AudioCapture::Refusal::Kind::failed:
            break;
    }
    return MicRecorder::Failure::deviceSelection(refusal.code);
}

}  // namespace

MicRecorder::Failure MicRecorder::Failure::deviceSelection(int status) {
    return Failure(Kind::deviceSelection, status,
                   "The microphone could not be selected (PulseAudio error " + std::to_string(status) + ").");
}
MicRecorder::Failure MicRecorder::Failure::permissionDenied() {
    return Failure(Kind::permissionDenied, 0, "Kessa is not allowed to use the microphone.");
}
MicRecorder::Failure MicRecorder::Failure::noInput() {
    return Failure(Kind::noInput, 0, "No microphone is available.");
}
MicRecorder::Failure MicRecorder::Failure::converter() {
    return Failure(Kind::converter, 0, "The microphone's format cannot be converted to 16 kHz.");
}

MicRecorder::MicRecorder() : MicRecorder(std::make_unique<PulseAudioCapture>()) {}

MicRecorder::MicRecorder(std::unique_ptr<AudioCapture> capture)
    : capture_(std::move(capture)), mainThread_(std::make_unique<QObject>()) {}

MicRecorder::~MicRecorder() {
    // No chunk runs once the capture has stopped; then the queued callbacks are dropped.
    capture_->stop();
    mainThread_.reset();
}

MicRecorder::Selection MicRecorder::select(const std::optional<std::string>& deviceUID,
                                           AudioCapture& capture) {
    AudioCapture::Listing listing;
    try {
        listing = capture.list();
    } catch (const AudioCapture::Refusal& refusal) {
        if (refusal.kind == AudioCapture::Refusal::Kind::accessDenied) throw Failure::permissionDenied();
        throw Failure::deviceSelection(refusal.code);
    }
    const auto inputs = AudioDevices::inputs(listing);
    if (inputs.empty()) throw Failure::noInput();
    std::optional<std::string> note;
    if (deviceUID) {
        if (AudioDevices::device(*deviceUID, inputs)) return {*deviceUID, std::nullopt};
        note = kNotConnectedNote;
    }
    // The server's default source is the user's system-wide choice; a server without one gets the first.
    return {listing.defaultSource.value_or(inputs.front().uid), note};
}

bool MicRecorder::requestPermission() {
    PulseAudioCapture capture;
    return requestPermission(capture);
}

bool MicRecorder::requestPermission(AudioCapture& capture) {
    try {
        capture.list();
        return true;
    } catch (const AudioCapture::Refusal&) {
        return false;
    }
}

std::optional<std::string> MicRecorder::start(const std::optional<std::string>& deviceUID) {
    const Selection selection = select(deviceUID, *capture_);
    {
        std::lock_guard guard(lock_);
        samples_.clear();
        samples_.reserve(kReservedSamples);
        running_ = true;
    }
    try {
        capture_->start(selection.source, [this](std::span<const float> chunk) { receive(chunk); });
    } catch (const AudioCapture::Refusal& refusal) {
        std::lock_guard guard(lock_);
        running_ = false;
        throw failure(refusal);
    }
    return selection.note;
}

std::vector<float> MicRecorder::stop() {
    capture_->stop();
    std::lock_guard guard(lock_);
    running_ = false;
    return std::exchange(samples_, {});
}

void MicRecorder::receive(std::span<const float> chunk) {
    bool full = false;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        if (samples_.size() < kSampleCap) {
            const std::size_t room = kSampleCap - samples_.size();
            samples_.insert(samples_.end(), chunk.begin(),
                            chunk.begin() + static_cast<long>(std::min(room, chunk.size())));
            full = samples_.size() >= kSampleCap;
        }
    }
    auto levels = LevelHistory::levels(chunk, kLevelWindow);
    QMetaObject::invokeMethod(
        mainThread_.get(),
        [this, levels = std::move(levels), full] {
            if (onLevels) onLevels(levels);
            if (full && onFull) onFull();
        },
        Qt::QueuedConnection);
}

}  // namespace kessa
