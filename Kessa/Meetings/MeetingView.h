// The root view of a meeting window: the header (title, start and length, search, live controls),
// the transcript card beside the frame stage, and the lineage bar. It steps along the timeline with
// the arrow keys while it has the focus. Everything goes through the view model.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include "Kessa/Meetings/MeetingViewModel.h"

namespace kessa {

class FrameStage;
class LineageBar;
class ReducedMotion;
class RoundIconButton;
class StatusCapsule;
class TranscriptCard;
class PillButton;

// The meeting's title as a plain field as wide as its text, up to a limit.
class TitleField : public QLineEdit {
    Q_OBJECT
  public:
    TitleField(int mostWidth, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int mostWidth_;
};

class MeetingView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeaderHeight = 64;
    static constexpr int kInset = 22;
    static constexpr int kTranscriptWidth = 340;
    static constexpr int kMostTitleWidth = 320;
    static constexpr int kLeastTitleWidth = 120;
    static constexpr std::int64_t kStepMs = 5000;
    static constexpr std::int64_t kShiftStepMs = 60000;

    MeetingView(MeetingViewModel& model, const ReducedMotion& motion, QWidget* parent = nullptr);
    ~MeetingView() override;

    MeetingViewModel& model() { return model_; }
    const ReducedMotion& reduceMotion() const { return motion_; }
    // The title field's text while it is edited.
    QString titleDraft() const { return titleField_->text(); }
    bool editingTitle() const { return titleField_->hasFocus(); }

    // The parts, for the window and the tests.
    QLineEdit& titleField() { return *titleField_; }
    QLabel& subtitle() { return *subtitle_; }
    QLineEdit& searchField() { return *searchField_; }
    QLabel& hitCount() { return *hitCount_; }
    QLabel& notSeen() { return *notSeen_; }
    RoundIconButton& transcriptToggle() { return *transcriptToggle_; }
    RoundIconButton& problemButton() { return *problemButton_; }
    StatusCapsule& findingSpeakers() { return *findingSpeakers_; }
    QPushButton& pickWindow() { return *pickWindow_; }
    StatusCapsule& live() { return *live_; }
    QPushButton& backToLive() { return *backToLive_; }
    PillButton& stopButton() { return *stop_; }
    TranscriptCard& transcript() { return *transcript_; }
    FrameStage& stage() { return *stage_; }
    LineageBar& lineage() { return *lineage_; }

    QSize sizeHint() const override { return QSize(1200, 780); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* header();
    void refresh();
    void finishTitle();
    void showTitle(const QString& title);
    void showTranscript(bool shown);

    MeetingViewModel& model_;
    const ReducedMotion& motion_;
    TitleField* titleField_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* controls_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* hitCount_ = nullptr;
    QLabel* notSeen_ = nullptr;
    RoundIconButton* transcriptToggle_ = nullptr;
    RoundIconButton* problemButton_ = nullptr;
    StatusCapsule* findingSpeakers_ = nullptr;
    QPushButton* pickWindow_ = nullptr;
    StatusCapsule* live_ = nullptr;
    QPushButton* backToLive_ = nullptr;
    PillButton* stop_ = nullptr;
    TranscriptCard* transcript_ = nullptr;
    FrameStage* stage_ = nullptr;
    LineageBar* lineage_ = nullptr;
    QVariantAnimation transcriptMotion_;
    bool titleEscaped_ = false;
};

}  // namespace kessa
