// The column of said lines beside the frame stage: every speech row in time order with its speaker
// and time, the line at the playhead enlarged and kept in the middle, a click moves the playhead,
// and another speaker's name is renamed in place for the whole meeting.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <optional>

#include "Kessa/Meetings/MeetingViewModel.h"

namespace kessa {

class ReducedMotion;

class TranscriptCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 340;

    // One said line: the speaker (a label, a rename button or the name field), its time and text.
    class Row : public QWidget {
      public:
        Row(TranscriptCard& card, const SpeechRow& line);
        void update(const SpeechRow& line, bool current);
        const SpeechRow& line() const { return line_; }
        QWidget& speaker() { return *speaker_; }
        QLabel& text() { return *text_; }

      protected:
        void mousePressEvent(QMouseEvent* event) override;

      private:
        friend class TranscriptCard;
        void showSpeaker();

        TranscriptCard& card_;
        SpeechRow line_;
        QHBoxLayout* top_ = nullptr;
        QWidget* speaker_ = nullptr;
        QLabel* time_ = nullptr;
        QLabel* text_ = nullptr;
        bool current_ = false;
    };

    TranscriptCard(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent = nullptr);

    const std::optional<std::int64_t>& renaming() const { return renaming_; }
    const QString& draft() const { return draft_; }
    bool nameFocused() const { return nameField_ && nameField_->hasFocus(); }
    // The row of a speech row id, the open name field, the empty sentence and the line count.
    Row* row(std::int64_t id) const;
    QLineEdit* nameField() const { return nameField_; }
    QLabel& emptyText() { return *empty_; }
    QLabel& count() { return *count_; }
    QScrollArea& scroller() { return *scroll_; }
    // The speaker label text of a row, and whether it offers a rename.
    static bool renamable(const SpeechRow& line) {
        return line.channel == MeetingChannel::others && line.speaker.has_value();
    }
    void finishRenaming(std::int64_t speaker, const QString& old);
    // Opens the name field on a row (what a click on a renamable name does).
    void startRenaming(std::int64_t row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void reload();
    void followCurrent();
    void cancelRenaming();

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
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* bracket_ = nullptr;
    QWidget* node_ = nullptr;
    QWidget* fade_ = nullptr;
    std::map<std::int64_t, Row*> byID_;
    std::optional<std::int64_t> current_;
    QPropertyAnimation scrollMotion_;
};

}  // namespace kessa
