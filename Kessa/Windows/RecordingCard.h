// One saved dictation in the history list. Closed, it is the summary line in a rounded card, painted
// by the list (no widget per row); open, it is this widget: the whole text, the player bar and the
// row of actions. The card decides nothing about the list: opening, selecting, deleting and processing
// again belong to the page, reached through the actions it hands in.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/Mode.h"

class QLabel;
class QMenu;
class QPainter;

namespace kessa {

class RecordingPlayer;
class RecordingPlayerBar;
class SegmentedControl;
class Clipboard;

// A plain symbol button on the 24-point target; its help is its tooltip and its accessible name.
class CardIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    CardIconButton(const QString& symbol, const QString& help, QColor ink, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor ink_;
};

class RecordingCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 13;
    static constexpr qreal kCornerRadius = 18;
    static constexpr int kMarkSize = 16;
    static constexpr int kMarkSpacing = 10;

    struct Actions {
        std::function<void()> toggle;
        std::function<void()> showDetails;
        std::function<void(const Mode&)> reprocess;
        std::function<void()> remove;  // the card's delete
        std::function<void(bool)> showOriginalChanged;
        std::function<void(const std::string&)> copy;
        std::function<void()> reveal;  // "Show in Folder"
    };

    RecordingCard(RecordingMeta meta, std::vector<Mode> modes, RecordingPlayer& player,
                  std::filesystem::path audioURL, bool showOriginal, bool isReprocessing, Actions actions,
                  QWidget* parent = nullptr);

    const RecordingMeta& meta() const { return meta_; }
    // The raw text is not empty and differs from the final text.
    static bool changed(const RecordingMeta& meta);
    bool showOriginal() const { return showOriginal_; }
    void setReprocessing(bool on);

    // The closed card, as the list paints it, and its height for a width.
    static int closedHeight(const RecordingMeta& meta, int width, bool selecting);
    static void paintClosed(QPainter& painter, const QRect& box, const RecordingMeta& meta, bool selecting,
                            bool isSelected, bool hovered);
    // The context menu of both states: Copy (when there is a final text), Details, Show in Folder, Delete.
    static QMenu* contextMenu(const RecordingMeta& meta, const Actions& actions, QWidget* parent);

    // The parts, for tests.
    QLabel* textLabel() const { return text_; }
    SegmentedControl* picker() const { return picker_; }
    RecordingPlayerBar* playerBar() const { return bar_; }
    CardIconButton* button(const QString& help) const;
    QWidget* processAgain() const { return processAgain_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QWidget* actionsRow();
    QWidget* processAgainControl();
    void showText();

    RecordingMeta meta_;
    std::vector<Mode> modes_;
    Actions actions_;
    bool showOriginal_;
    bool isReprocessing_;
    QLabel* text_ = nullptr;
    SegmentedControl* picker_ = nullptr;
    RecordingPlayerBar* bar_ = nullptr;
    QWidget* processSlot_ = nullptr;
    QWidget* processAgain_ = nullptr;
};

}  // namespace kessa
