// The picture of the meeting's window at the playhead, with the lines read from it laid over as
// boxes that can be hovered, selected and copied; a placeholder that says why when there is none.
// Reads the view model; writes only its own state, the model's shown picture and the clipboard.
#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "Kessa/Meetings/MeetingViewModel.h"

namespace kessa {

class FrameStage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCopiedMs = 1400;
    static constexpr qreal kRadius = 12;

    // A seen line's box: hover, tooltip, click to choose, the context menu and accessible action "Copy".
    class LineBoxButton : public QAbstractButton {
      public:
        LineBoxButton(FrameStage& stage, int position);
        int position() const { return position_; }
        void setPosition(int position) { position_ = position; }

      protected:
        void paintEvent(QPaintEvent* event) override;
        void enterEvent(QEnterEvent* event) override;
        void leaveEvent(QEvent* event) override;
        void contextMenuEvent(QContextMenuEvent* event) override;

      private:
        FrameStage& stage_;
        int position_;
    };

    explicit FrameStage(MeetingViewModel& model, QWidget* parent = nullptr);

    std::optional<int> hovered() const { return hovered_; }
    const std::optional<SeenLine>& selected() const { return selected_; }
    bool copied() const { return copied_; }
    bool copyPending() const { return copiedReset_.isActive(); }
    // The selection while the playhead still shows it.
    std::optional<SeenLine> chosen() const;
    void copy(const QString& text);
    // The placeholder shown now (symbol and sentence), none while a picture shows.
    struct Placeholder {
        QString symbol;
        QString text;
        bool operator==(const Placeholder&) const = default;
    };
    const std::optional<Placeholder>& placeholder() const { return placeholder_; }
    static QString gapSentence(GapReason reason);
    // Where the picture is drawn, and each seen line's box on it.
    QRectF pictureRect() const;
    QRectF lineRect(const SeenLine& line) const;
    const std::vector<LineBoxButton*>& lines() const { return lines_; }
    QAbstractButton& copyButton() { return *copyButton_; }
    QSize sizeHint() const override { return QSize(800, 560); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class LineBoxButton;
    void refresh();
    void place();
    void choose(int position);

    MeetingViewModel& model_;
    std::optional<int> hovered_;
    std::optional<SeenLine> selected_;
    bool copied_ = false;
    QTimer copiedReset_;
    std::vector<LineBoxButton*> lines_;
    QAbstractButton* copyButton_ = nullptr;
    QImage shown_;
    std::optional<Placeholder> placeholder_;
    QImage shadow_;
    QSize shadowFor_;
};

}  // namespace kessa
