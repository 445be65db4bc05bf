#include "Kessa/Window/Orlet/SegmentedControl.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {
namespace {

class Segment : public QAbstractButton {
  public:
    explicit Segment(const QString& title) {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::Font::rowDetail());
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * SegmentedControl::kSidePadding,
                SegmentedControl::kHeight};
    }

  protected:
    void nextCheckState() override {}  // the owner sets the current segment
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::Window::selected());
            painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2),
                                                   SegmentedControl::kCornerRadius - 2));
        }
        painter.setPen(isChecked() ? Theme::Ink::primary() : Theme::Ink::secondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, int current, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new Segment(titles[i]);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { emit chosen(i); });
        segments_.push_back(segment);
        row->addWidget(segment);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    current_ = -1;
    setCurrent(current);
}

void SegmentedControl::setCurrent(int index) {
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    for (int i = 0; i < count(); ++i) segments_[static_cast<size_t>(i)]->setChecked(i == index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::Window::insetEdge(), 1));
    painter.setBrush(Theme::Window::inset());
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius));
}

}  // namespace kessa
