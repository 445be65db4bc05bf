// The single path from what one recording captures to the meeting store: it creates the meeting,
// gates frames, turns readings into frame rows and line events, records window losses as gaps,
// stores utterances minus echoes, and closes everything at the finish. Writes only through the
// store; not safe for concurrent use (callers keep it on one serial queue).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/ChangeGate.h"
#include "KessaCore/Meetings/Timeline/EchoFilter.h"
#include "KessaCore/Meetings/Timeline/LineTracker.h"
#include "KessaCore/Meetings/Timeline/TileGrid.h"

namespace kessa {

class MeetingSession {
  public:
    static constexpr int kGateWindow = 10;
    static constexpr int kGateMovingAfter = 2;
    static constexpr std::int64_t kForcedReadEveryMs = 10000;
    static constexpr std::int64_t kEchoMemoryMs = 60000;
    static constexpr float kMinimumConfidence = 0.3f;

    struct Reading {
        FrameChange change = FrameChange::same;
        std::optional<std::filesystem::path> picture;  // write the frame's picture here
    };

    struct Speech {
        std::optional<std::int64_t> row;    // none: refused as an echo
        std::vector<std::int64_t> removed;  // earlier rows deleted as echoes of this one
    };

    // Creates the meeting row; throws the store's failure, leaving no session.
    MeetingSession(MeetingStore& store, const std::string& app, const std::optional<std::string>& title,
                   MeetingStore::Date startedAt, std::int64_t batchMs);
    MeetingSession(const MeetingSession&) = delete;
    MeetingSession& operator=(const MeetingSession&) = delete;

    const std::string& meeting() const { return meeting_; }

    // `changed`: none when the frame has nothing to compare with, empty when unchanged. True: read
    // the frame's text and pass its lines to reading().
    bool frame(const std::optional<TileSet>& changed, std::int64_t atMs);
    Reading reading(const std::vector<ReadLine>& lines, const TileGrid& grid, std::int64_t atMs);
    void windowGone(GapReason reason, std::int64_t atMs);
    Speech speech(MeetingChannel channel, std::optional<std::int64_t> speaker, std::int64_t fromMs,
                  std::int64_t toMs, const std::string& text);
    // Ends the open rows and leaves the meeting "processing" with this duration.
    void finish(std::int64_t atMs);

  private:
    struct CurrentFrame {
        std::int64_t id;
        FrameChange::Keys keys;
    };
    struct OpenGap {
        std::int64_t ms;
        GapReason reason;
    };

    static ChangeGate newGate() { return ChangeGate(kGateWindow, kGateMovingAfter, kForcedReadEveryMs); }
    void extendIfDue(std::int64_t atMs);
    void extendOpenRows(std::int64_t atMs);
    void endAllSpans(std::int64_t atMs);
    std::vector<std::int64_t> openSpanRows() const;
    std::optional<std::int64_t> frameID() const;

    MeetingStore& store_;
    ChangeGate gate_;
    EchoFilter echo_;
    LineTracker tracker_;
    SpanTable spans_;
    std::optional<CurrentFrame> frame_;
    std::int64_t lastBatch_ = 0;
    std::optional<OpenGap> gapStart_;
    std::optional<std::int64_t> leftAt_;
    std::int64_t batch_;
    std::string meeting_;
};

}  // namespace kessa
