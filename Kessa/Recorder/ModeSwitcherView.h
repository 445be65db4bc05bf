// The mode switcher's list: one row per mode with its icon and name, a check mark on the active mode
// and digit chips on the first nine others, the highlighted row lighter, and a footer naming the keys.
// A click on a row picks it. Follows the switcher's changes. Main thread only.
#pragma once

#include <QPainterPath>
#include <QWidget>
#include <vector>

namespace kessa {

class ModeSwitcher;

class ModeSwitcherView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 430;
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 6;
    static constexpr int kRowHeight = 40;
    static constexpr qreal kCornerRadius = 24;
    static constexpr qreal kRowCornerRadius = 12;

    explicit ModeSwitcherView(ModeSwitcher& switcher, QWidget* parent = nullptr);

    // The mode rows in order, for looking at from outside.
    const std::vector<QWidget*>& rows() const { return rows_; }
    QWidget* footer() const { return footer_; }
    QPainterPath shape() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    ModeSwitcher& switcher_;
    std::vector<QWidget*> rows_;
    QWidget* footer_ = nullptr;
};

}  // namespace kessa
