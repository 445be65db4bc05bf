// A row of exclusive segments ("Ask / Record / Off"): one is always current. A click reports the
// segment through `chosen`; the control shows what its owner sets, so a refused choice springs back.
#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace kessa {

class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 24;
    static constexpr int kSidePadding = 10;
    static constexpr qreal kCornerRadius = 7;

    explicit SegmentedControl(const QStringList& titles, int current = 0, QWidget* parent = nullptr);

    int current() const { return current_; }
    void setCurrent(int index);
    QAbstractButton* segment(int index) const { return segments_.at(static_cast<size_t>(index)); }
    int count() const { return static_cast<int>(segments_.size()); }

  signals:
    void chosen(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QAbstractButton*> segments_;
    int current_ = 0;
};

}  // namespace kessa
