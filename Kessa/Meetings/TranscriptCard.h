// The column of said lines beside the frame stage: every speech row in time order with its speaker
// and time, the line at the playhead enlarged and kept in the middle, a click moves the playhead,
// and another speaker's name is renamed in place for the whole meeting. The rows are one list
// model painted by a delegate: only rows in sight are drawn, and a step of the playhead touches two.
#pragma once

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QStyledItemDelegate>
#include <QWidget>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Kessa/Meetings/MeetingViewModel.h"

namespace kessa {

class ReducedMotion;
class TranscriptCard;

// The said lines as list rows; names and times are read from the view model when asked.
class TranscriptRows : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        speakerRole = Qt::UserRole + 1,  // the speaker's name
        timeRole,                        // the start as elapsed time
        currentRole,                     // the line at the playhead
        renamableRole,                   // the speaker's name offers a rename
        idRole,                          // the speech row's id
    };

    explicit TranscriptRows(MeetingViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the timeline's rows: appended rows are inserted, changed ones told, anything else resets.
    void update(const std::vector<SpeechRow>& speech);
    // Marks the current row; answers the rows whose look changed.
    std::vector<int> setCurrent(std::optional<std::int64_t> id);
    const SpeechRow& line(int row) const { return rows_[static_cast<size_t>(row)]; }
    std::optional<int> row(std::int64_t id) const;
    std::optional<int> current() const { return current_; }

  private:
    MeetingViewModel& model_;
    std::vector<SpeechRow> rows_;
    std::unordered_map<std::int64_t, int> byID_;
    std::optional<int> current_;
};

// Paints one said line: the speaker and time above, the text wrapped below; heights are kept per row.
class TranscriptDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kLeading = 4;
    static constexpr int kTrailing = 26;
    static constexpr int kTop = 14;
    static constexpr int kRowSpacing = 18;
    static constexpr int kLineSpacing = 5;
    static constexpr int kTimeSpacing = 8;
    static constexpr int kFieldWidth = 200;

    explicit TranscriptDelegate(TranscriptCard& card);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a row's speaker name (or its name field) sits, for a row drawn in `rect`.
    QRect speakerRect(const QRect& rect, const QModelIndex& index) const;
    // Forgets the heights (the text or the width changed).
    void forget() const;

    static QFont speakerFont();
    static QFont timeFont();
    static QFont textFont(bool current);

  private:
    int textHeight(const QModelIndex& index, int width) const;

    TranscriptCard& card_;
    // Text heights by row id, for the width they were measured at; [1] for the enlarged line.
    mutable std::unordered_map<std::int64_t, int> heights_[2];
    mutable int measuredWidth_ = -1;
};

class TranscriptCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 340;
    static constexpr int kEndSlack = 8;

    TranscriptCard(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent = nullptr);
    ~TranscriptCard() override;

    const std::optional<std::int64_t>& renaming() const { return renaming_; }
    const QString& draft() const { return draft_; }
    bool nameFocused() const { return nameField_ && nameField_->hasFocus(); }
    QLineEdit* nameField() const { return nameField_; }
    QLabel& emptyText() { return *empty_; }
    QLabel& count() { return *count_; }
    QListView& list() { return *list_; }
    bool awayFromEnd() const { return awayFromEnd_; }
    const TranscriptRows& rows() const { return *rows_; }
    // A speech row's index, its rectangle and its speaker name's rectangle in the list's viewport.
    QModelIndex index(std::int64_t id) const;
    QRect rowRect(std::int64_t id) const;
    QRect speakerRect(std::int64_t id) const;
    static bool renamable(const SpeechRow& line) {
        return line.channel == MeetingChannel::others && line.speaker.has_value();
    }
    void finishRenaming(std::int64_t speaker, const QString& old);
    // Opens the name field on a row (what a click on a renamable name does).
    void startRenaming(std::int64_t row);

    // Always the card's own width: an empty card's wrapped note would otherwise ask for less.
    QSize sizeHint() const override { return QSize(kWidth, QWidget::sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TranscriptDelegate;
    friend class TranscriptList;
    void reload();
    void followCurrent();
    // Whether the list shows its end (or is on its way there); a few pixels short still count.
    bool atEnd() const;
    // Scrolls to the value (none: the end), at once under reduced motion or while hidden.
    void scrollTo(std::optional<int> target);
    void cancelRenaming();
    void openField();
    void closeField();
    void placeField();
    void pressed(const QPoint& at);

    MeetingViewModel& model_;
    const ReducedMotion& motion_;
    std::optional<std::int64_t> renaming_;
    QString draft_;
    // The speaker and former name of the open field, taken when it opened.
    std::int64_t renamingSpeaker_ = 0;
    QString renamingWas_;
    QLineEdit* nameField_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* emptyHolder_ = nullptr;
    QListView* list_ = nullptr;
    TranscriptRows* rows_ = nullptr;
    TranscriptDelegate* delegate_ = nullptr;
    QWidget* bracket_ = nullptr;
    QWidget* node_ = nullptr;
    QWidget* fade_ = nullptr;
    std::optional<std::int64_t> current_;
    QPropertyAnimation scrollMotion_;
    // The user scrolled the list away from its end; the live lines then leave it where it is.
    bool awayFromEnd_ = false;
    bool wasFollowing_ = false;
};

}  // namespace kessa
