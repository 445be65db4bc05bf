// The Meetings section: the record card that starts, follows and stops a recording, the recorder's
// last problem, the three meeting settings, and the recorded meetings, newest first, each opened,
// renamed or deleted from its line. The list is a list view with a delegate, updated in place by
// meeting id, because it reloads at every revision of the recorder.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kessa/Design/Alert.h"
#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Model/RetentionPeriod.h"

class QComboBox;
class QLabel;
class QListView;

class QLineEdit;

namespace kessa {

class EmptyStateView;
class KessaModel;
class MeetingListModel;
class ProblemRow;
class SegmentedControl;

// The language picker's list: "Auto", then the recogniser's languages named in their own language.
struct MeetingLanguages {
    struct Choice {
        std::string code;
        std::string name;
        bool operator==(const Choice&) const = default;
    };
    static std::vector<Choice> choices(const std::vector<std::string>& recogniser);
};

class MeetingsPage : public QWidget {
    Q_OBJECT
  public:
    using MeetingAction = std::function<void(const std::string& meeting)>;

    // `languages` are what the language picker offers until `setLanguages`.
    MeetingsPage(KessaModel& model, AbstractMeetingRecorder& recorder, MeetingAction open,
                 MeetingAction closeMeeting = {},
                 std::vector<MeetingLanguages::Choice> languages = MeetingLanguages::choices({}),
                 QWidget* parent = nullptr);
    ~MeetingsPage() override;

    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string elapsed(double seconds);

    const std::vector<MeetingRow>& meetings() const { return meetings_; }
    const std::optional<MeetingRow>& deleting() const { return deleting_; }
    const std::optional<std::string>& renaming() const { return renaming_; }
    const std::string& draft() const { return draft_; }

    QString cardTitle() const;
    QString cardDetail(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
    std::string detail(const MeetingRow& row) const;
    std::string displayTitle(const MeetingRow& row) const { return recorder_.displayTitle(row); }
    // The status of a line: "Live", "Finishing", "Finding who spoke", or none (a remove button).
    std::optional<QString> status(const MeetingRow& row) const;
    // Whether "Delete…" is offered for the line.
    static bool deletable(const MeetingRow& row);

    // Opens the title field of the meeting's line, holding its display title.
    void startRenaming(const MeetingRow& row);
    // Commits the title field of that line, once.
    void finishRenaming(const MeetingRow& row);
    void setDraft(std::string draft) { draft_ = std::move(draft); }
    void cancelRenaming() { renaming_.reset(); }
    // Asks before deleting; the dialog is window-modal.
    void confirmDeletion(const MeetingRow& row);
    void deleteMeeting(const MeetingRow& row);
    void reload();
    // The recogniser's languages changed (its model loaded): the picker offers these, keeping the
    // stored choice.
    void setLanguages(const std::vector<MeetingLanguages::Choice>& languages);
    // How often the store was read, for the tests of when it is.
    int reads() const { return reads_; }

    QWidget* recordCard() const { return card_; }
    ProblemRow* problemRow() const;
    SegmentedControl* detectionControl() const { return detection_; }
    QComboBox* languagePicker() const { return language_; }
    QComboBox* retentionPicker() const { return retention_; }
    QListView* list() const { return list_; }
    EmptyStateView* emptyState() const { return empty_; }
    Alert* confirmation() const { return confirmation_; }
    // The context menu of a line, built as it would open.
    QMenu* contextMenu(const MeetingRow& row);

  private:
    // The open title field; a closed one may linger, hidden, until it is deleted.
    QLineEdit* titleField() const;
    // After the list was rebuilt under an open title field: opens it again on the same meeting.
    void reopenRenaming(int cursor, bool focused);
    void rebuildCard();
    void showSettings();
    void showLanguage(const std::string& code);
    void showProblem();
    void settingsChanged();

    KessaModel& model_;
    AbstractMeetingRecorder& recorder_;
    MeetingAction open_;
    MeetingAction closeMeeting_;
    std::vector<MeetingRow> meetings_;
    std::optional<MeetingRow> deleting_;
    std::optional<std::string> renaming_;
    std::string draft_;
    int reads_ = 0;

    QWidget* card_ = nullptr;
    QLabel* cardDetail_ = nullptr;
    QTimer ticker_;
    QWidget* problemHolder_ = nullptr;
    ProblemRow* problem_ = nullptr;
    SegmentedControl* detection_ = nullptr;
    QComboBox* language_ = nullptr;
    int offered_ = 0;  // the picker's rows from the recogniser; a stored choice it lacks follows
    QComboBox* retention_ = nullptr;
    RetentionPeriod shownRetention_;
    MeetingListModel* listModel_ = nullptr;
    QListView* list_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    QPointer<Alert> confirmation_;
    QPointer<QMenu> menu_;
};

}  // namespace kessa
