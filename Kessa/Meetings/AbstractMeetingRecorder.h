// What the meeting windows and the meetings page use of the meeting recorder: its published state,
// revision, problem and window loss, starting and stopping, and the edits made through it. The
// recorder and the test double derive from it. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

class MeetingStore;

class AbstractMeetingRecorder : public QObject {
    Q_OBJECT

  public:
    struct State {
        enum class Kind { idle, picking, recording, finishing };
        Kind kind = Kind::idle;
        // Only while recording: the meeting's identifier and its start.
        std::string meeting;
        MeetingRow::Date started{};

        static State idle() { return {}; }
        static State picking() { return {Kind::picking, {}, {}}; }
        static State recording(std::string meeting, MeetingRow::Date started) {
            return {Kind::recording, std::move(meeting), started};
        }
        static State finishing() { return {Kind::finishing, {}, {}}; }
        bool operator==(const State&) const = default;
    };
    // A deletion's outcome: the error's description, or none on success.
    using DeleteDone = std::function<void(const std::optional<std::string>& error)>;

    explicit AbstractMeetingRecorder(QObject* parent = nullptr) : QObject(parent) {}
    ~AbstractMeetingRecorder() override = default;

    State state() const { return state_; }
    bool isRecording() const { return state_.kind == State::Kind::recording; }
    // Grows whenever stored meeting data changes, a rename included.
    long long revision() const { return revision_; }
    const std::optional<std::string>& problem() const { return problem_; }
    void setProblem(std::optional<std::string> problem);
    // The recorded window went away while the sound goes on.
    bool windowLost() const { return windowLost_; }
    // The writable store the recorder writes to.
    virtual MeetingStore& store() = 0;

    // When idle, moves to picking and shows the window picker; otherwise nothing.
    virtual void start() = 0;
    // Queues the completion (may be empty); it runs once finishing is done, at once when not finishing.
    virtual void stop(std::function<void()> then = {}) = 0;
    // While recording, stops the window capture and shows the picker again; otherwise nothing.
    virtual void pickAgain() = 0;
    // Through the store; on success the revision grows, on failure the problem says why.
    virtual void rename(const std::string& meeting, const std::string& title);
    virtual void renameSpeaker(std::int64_t index, const std::string& name, const std::string& meeting);
    // Deletes through the store off the main thread, then calls `then` on the main thread. The
    // revision does not change: the caller updates its own list.
    virtual void deleteMeeting(const std::string& meeting, DeleteDone then) = 0;
    // Applies the sound retention setting now; errors are ignored.
    virtual void applyRetention() = 0;
    // The display name of the application with this identifier, or none when no application is found.
    virtual std::optional<std::string> name(const std::string& app) const = 0;

    // The meeting's title, else its application's name, else the application identifier.
    std::string displayTitle(const MeetingRow& row) const {
        if (row.title) return *row.title;
        return name(row.app).value_or(row.app);
    }

  signals:
    void stateChanged();
    void revisionChanged();
    void problemChanged();
    void windowLostChanged();

  protected:
    // Each emits its signal only on a change.
    void setState(State state);
    void setWindowLost(bool lost);
    void bumpRevision();

  private:
    State state_;
    long long revision_ = 0;
    std::optional<std::string> problem_;
    bool windowLost_ = false;
};

}  // namespace kessa
