#include "Kessa/Recorder/ModeSwitcherView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Recorder/ClassicRecorder.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {

namespace {

constexpr qreal kChipSize = 11;
constexpr int kDigitRows = 9;

// One row: a rounded rectangle, lighter while highlighted, that picks its mode when clicked.
class SwitcherRow : public QWidget {
  public:
    SwitcherRow(ModeSwitcher& switcher, int index, QWidget* parent)
        : QWidget(parent), switcher_(switcher), index_(index) {
        setFixedHeight(ModeSwitcherView::kRowHeight);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool highlighted = switcher_.highlighted() == index_;
        painter.fillPath(continuousRoundedRect(QRectF(rect()), ModeSwitcherView::kRowCornerRadius),
                         grey((highlighted ? 31 : 38) / 255.0));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            switcher_.pick(index_);
    }

  private:
    ModeSwitcher& switcher_;
    int index_;
};

QHBoxLayout* rowLayout(QWidget& row, int spacing) {
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* footerText(const QString& text, QWidget* parent) {
    QLabel* label =
        plainLabel(text, Design::satoshi(13.5, Design::Weight::regular), Theme::Ink::secondary(), parent);
    label->setContentsMargins(8, 0, 0, 0);
    return label;
}

}  // namespace

ModeSwitcherView::ModeSwitcherView(ModeSwitcher& switcher, QWidget* parent)
    : QWidget(parent), switcher_(switcher) {
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    rebuild();
    connect(&switcher_, &ModeSwitcher::modesChanged, this, &ModeSwitcherView::rebuild);
    connect(&switcher_, &ModeSwitcher::activeKeyChanged, this, &ModeSwitcherView::rebuild);
    connect(&switcher_, &ModeSwitcher::highlightedChanged, this, [this] {
        for (QWidget* row : rows_) row->update();
    });
}

void ModeSwitcherView::rebuild() {
    auto* stack = static_cast<QVBoxLayout*>(layout());
    // A row may be inside its own click handler right now: the old ones go once that has returned.
    if (footer_) rows_.push_back(footer_);
    for (QWidget* row : rows_) {
        stack->removeWidget(row);
        retire(row);
    }
    rows_.clear();

    const auto& modes = switcher_.modes();
    for (std::size_t index = 0; index < modes.size(); ++index) {
        const Mode& mode = modes[index];
        auto* row = new SwitcherRow(switcher_, static_cast<int>(index), this);
        row->setAccessibleName(QString::fromStdString(mode.name));
        QHBoxLayout* content = rowLayout(*row, 14);
        const QString icon =
            mode.iconName.empty() ? QStringLiteral("waveform") : QString::fromStdString(mode.iconName);
        content->addWidget(new SymbolLabel(icon, 15, Theme::Ink::secondary(), QSize(22, 22), row));
        content->addWidget(plainLabel(QString::fromStdString(mode.name),
                                      Design::satoshi(15, Design::Weight::regular), Theme::Ink::primary(),
                                      row));
        content->addStretch(1);
        if (mode.key == switcher_.activeKey()) {
            auto* check = new SymbolLabel(QStringLiteral("checkmark"), 13, Qt::white, {}, row);
            check->setObjectName(QStringLiteral("activeCheck"));
            content->addWidget(check);
        } else if (index < kDigitRows) {
            content->addWidget(new KeyChips({QString::number(index + 1)}, kChipSize, false, row));
        }
        stack->addWidget(row);
        rows_.push_back(row);
    }

    footer_ = new SwitcherRow(switcher_, -1, this);
    footer_->setCursor(Qt::ArrowCursor);
    QHBoxLayout* content = rowLayout(*footer_, 10);
    content->addWidget(new SymbolLabel(QStringLiteral("waveform"), 14, Theme::Ink::secondary(), {}, footer_));
    content->addStretch(1);
    content->addWidget(new KeyChips({QStringLiteral("↑"), QStringLiteral("↓")}, kChipSize, false, footer_));
    content->addWidget(footerText(QStringLiteral("Select"), footer_));
    content->addWidget(new KeyChips(keyLabels(kReturnKeyCode), kChipSize, false, footer_));
    content->addWidget(footerText(QStringLiteral("Back"), footer_));
    content->addWidget(new KeyChips(keyLabels(kEscapeKeyCode), kChipSize, false, footer_));
    stack->addWidget(footer_);
    setFixedWidth(kWidth);
}

QPainterPath ModeSwitcherView::shape() const {
    return continuousRoundedRect(QRectF(rect()), kCornerRadius);
}

void ModeSwitcherView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, shape(), ClassicRecorder::card(), 0.1);
}

}  // namespace kessa
