// A meeting recorder for tests, on a real writable store: the test sets the state and the window
// loss; start, stop and pick-again are counted and move the state as the recorder would; renames,
// deletion and retention go through the store as the recorder's do.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/RetentionPeriod.h"

namespace kessa::test {

class ScriptedMeetingRecorder : public AbstractMeetingRecorder {
  public:
    explicit ScriptedMeetingRecorder(MeetingStore& store, QObject* parent = nullptr);

    MeetingStore& store() override { return store_; }
    // Idle to picking.
    void start() override;
    // Recording to finishing; the completion waits for finishStop() there, else runs at once.
    void stop(std::function<void()> then = {}) override;
    void pickAgain() override;
    // Deletes through the store, then calls `then` from the event loop.
    void deleteMeeting(const std::string& meeting, DeleteDone then) override;
    // Drops the sound of finished meetings older than `retention`, now.
    void applyRetention() override;
    std::optional<std::string> name(const std::string& app) const override;

    // What the test scripts.
    using AbstractMeetingRecorder::bumpRevision;
    using AbstractMeetingRecorder::setState;
    using AbstractMeetingRecorder::setWindowLost;
    // Finishing to idle, one more revision, and the queued completions in order.
    void finishStop();

    std::map<std::string, std::string> appNames;  // app identifier to display name
    RetentionPeriod retention = RetentionPeriod::forever;

    int starts = 0;
    int stops = 0;
    int picksAgain = 0;
    int retentionRuns = 0;
    std::vector<std::string> deleted;

  private:
    void runWhenFinished();

    MeetingStore& store_;
    std::vector<std::function<void()>> whenFinished_;
};

}  // namespace kessa::test
