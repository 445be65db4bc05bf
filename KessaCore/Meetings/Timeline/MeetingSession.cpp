#include "KessaCore/Meetings/Timeline/MeetingSession.h"

#include <algorithm>

#include "KessaCore/Meetings/Timeline/ScreenLineText.h"

namespace kessa {

MeetingSession::MeetingSession(MeetingStore& store, const std::string& app,
                               const std::optional<std::string>& title, MeetingStore::Date startedAt,
                               std::int64_t batchMs)
    : store_(store),
      gate_(newGate()),
      echo_(kEchoMemoryMs),
      tracker_(AppChrome::labels(app), kMinimumConfidence),
      batch_(batchMs),
      meeting_(store.createMeeting(app, title, startedAt)) {}

bool MeetingSession::frame(const std::optional<TileSet>& changed, std::int64_t atMs) {
    // Any frame means the window is back, whatever the gate makes of it.
    if (gapStart_) {
        store_.addGap(gapStart_->reason, gapStart_->ms, atMs, meeting_);
        gapStart_.reset();
    }
    if (gate_.frame(changed, atMs)) return true;
    extendIfDue(atMs);
    return false;
}

MeetingSession::Reading MeetingSession::reading(const std::vector<ReadLine>& lines, const TileGrid& grid,
                                                std::int64_t atMs) {
    // A reading of a hidden window, or one taken before it was lost, would misdate its lines.
    if (gapStart_ || (leftAt_ && atMs <= *leftAt_)) return {};

    const TileSet moving = gate_.moving();
    FrameChange::Keys stillKeys;
    for (const LineTracker::KeyedLine& line : tracker_.keys(lines)) {
        TileSet covered = grid.tiles(line.box);
        bool allMoving =
            std::all_of(covered.begin(), covered.end(), [&](int tile) { return moving.contains(tile); });
        if (!allMoving) stillKeys.insert(line.key);
    }

    Reading result;
    result.change =
        frame_ ? FrameChange::between(frame_->keys, stillKeys) : FrameChange(FrameChange::newFrame);
    if (result.change == FrameChange::grew) {
        frame_->keys = std::move(stillKeys);
        result.picture = store_.picture(frame_->id, meeting_);
    } else if (result.change == FrameChange::newFrame) {
        if (frame_) store_.extend({}, frame_->id, atMs);
        std::int64_t id = store_.openFrame(atMs, grid.width, grid.height, meeting_);
        frame_ = CurrentFrame{id, std::move(stillKeys)};
        result.picture = store_.picture(id, meeting_);
    }

    store_.apply(tracker_.read(lines, atMs), frame_->id, meeting_, spans_);
    extendIfDue(atMs);
    return result;
}

void MeetingSession::windowGone(GapReason reason, std::int64_t atMs) {
    if (gapStart_) return;
    extendOpenRows(atMs);
    endAllSpans(atMs);
    frame_.reset();
    gapStart_ = OpenGap{atMs, reason};
    leftAt_ = atMs;
    gate_ = newGate();  // the first frame after the gap is read
}

MeetingSession::Speech MeetingSession::speech(MeetingChannel channel, std::optional<std::int64_t> speaker,
                                              std::int64_t fromMs, std::int64_t toMs,
                                              const std::string& text) {
    // Probe on a copy, so that a refused line leaves no trace in the filter.
    EchoFilter probe = echo_;
    if (!probe.add(EchoFilter::Line(0, channel, fromMs, toMs, text)).keep) return {};

    std::int64_t row = store_.addSpeech(channel, speaker, fromMs, toMs, text, meeting_);
    std::vector<std::int64_t> echoes = echo_.add(EchoFilter::Line(row, channel, fromMs, toMs, text)).echoes;
    for (std::int64_t echo : echoes) store_.removeSpeech(echo);
    return {row, std::move(echoes)};
}

void MeetingSession::finish(std::int64_t atMs) {
    if (gapStart_) store_.addGap(gapStart_->reason, gapStart_->ms, atMs, meeting_);
    extendOpenRows(atMs);
    endAllSpans(atMs);
    store_.setState(MeetingState::processing, meeting_, atMs);
}

void MeetingSession::extendIfDue(std::int64_t atMs) {
    if (atMs - lastBatch_ < batch_) return;
    lastBatch_ = atMs;
    store_.extend(openSpanRows(), frameID(), atMs);
}

void MeetingSession::extendOpenRows(std::int64_t atMs) {
    store_.extend(openSpanRows(), frameID(), atMs);
}

void MeetingSession::endAllSpans(std::int64_t atMs) {
    // Ended events use no frame; 0 stands in when there is none.
    store_.apply(tracker_.endAll(atMs), frameID().value_or(0), meeting_, spans_);
}

std::vector<std::int64_t> MeetingSession::openSpanRows() const {
    std::vector<std::int64_t> rows;
    rows.reserve(spans_.size());
    for (const auto& entry : spans_) rows.push_back(entry.second);
    return rows;
}

std::optional<std::int64_t> MeetingSession::frameID() const {
    if (!frame_) return std::nullopt;
    return frame_->id;
}

}  // namespace kessa
