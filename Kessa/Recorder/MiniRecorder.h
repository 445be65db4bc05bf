// The compact recorder: a small dark pill at the top of the overlay. At rest a thin bar; under the
// pointer it grows and offers change mode, record and expand; while recording it shows a red dot, a
// small live waveform and, under the pointer, a stop button; then a spinner, and a check mark or a
// crossed-out microphone. A hovered button shows a tooltip under the pill with its title and key
// chips; the pill's context menu opens the card, the settings or the history. Only the pointer's
// hover and the tip are kept here; everything else follows the recorder state.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"

class QMenu;

namespace kessa {

class SymbolButton;

class MiniRecorder : public QWidget {
    Q_OBJECT
  public:
    enum class Tip { mode, start, expand, stop };

    static constexpr QSize kCompactSize{46, 8};
    static constexpr int kPillHeight = 36;
    static constexpr int kTooltipHeight = 32;
    static constexpr int kTooltipGap = 6;

    MiniRecorder(RecorderState& state, const RecorderActions& actions, QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    std::optional<Tip> tip() const { return tip_; }
    // Idle and not under the pointer: the bare bar.
    bool isCompactIdle() const;
    // The pill button's title, which is also its accessible name.
    QString title(Tip tip) const;

    // The pill's place inside this view, its buttons in order, and the tooltip (none when hidden).
    QRect pillRect() const;
    const std::vector<SymbolButton*>& buttons() const { return buttons_; }
    QWidget* pillContent() const { return pill_; }
    QWidget* tooltip() const { return tooltip_; }
    // The context menu; the caller owns it.
    QMenu* makeMenu(QWidget* parent) const;

    QSize sizeHint() const override { return QSize(240, 76); }

  signals:
    // The pill or the tooltip changed its outline.
    void reshaped();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class MiniPill;
    void setHovering(bool hovering);
    void setTip(std::optional<Tip> tip);
    void rebuild();
    void buildTooltip();
    void layOut();
    void addButton(const QString& symbol, Tip tip, const std::function<void()>& action);

    RecorderState& state_;
    RecorderActions actions_;
    bool hovering_ = false;
    std::optional<Tip> tip_;
    QWidget* pill_ = nullptr;
    QWidget* tooltip_ = nullptr;
    std::vector<std::pair<SymbolButton*, Tip>> tipped_;
    std::vector<SymbolButton*> buttons_;
};

}  // namespace kessa
