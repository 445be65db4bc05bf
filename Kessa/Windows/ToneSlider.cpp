#include "Kessa/Windows/ToneSlider.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"

namespace kessa {

namespace {

constexpr Tone kTones[] = {Tone::casual, Tone::semiCasual, Tone::semiFormal, Tone::formal};

}  // namespace

ToneSlider::ToneSlider(Tone tone, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QFont font = Design::satoshi(12, Design::Weight::regular);
    row->addWidget(plainLabel(QStringLiteral("Casual"), font, Theme::Ink::secondary(), nullptr));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("Tone"));
    slider_->setRange(0, static_cast<int>(std::size(kTones)) - 1);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    slider_->setFixedWidth(kSliderWidth);
    slider_->setValue(position(tone));
    row->addWidget(slider_);
    row->addWidget(plainLabel(QStringLiteral("Formal"), font, Theme::Ink::secondary(), nullptr));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { emit toneChanged(toneAt(value)); });
}

Tone ToneSlider::tone() const {
    return toneAt(slider_->value());
}

void ToneSlider::showTone(Tone tone) {
    if (slider_->value() == position(tone)) return;
    const QSignalBlocker blocker(slider_);
    slider_->setValue(position(tone));
}

int ToneSlider::position(Tone tone) {
    const auto found = std::find(std::begin(kTones), std::end(kTones), tone);
    return found == std::end(kTones) ? 0 : static_cast<int>(found - std::begin(kTones));
}

Tone ToneSlider::toneAt(double value) {
    const long index = std::clamp(std::lround(value), 0L, static_cast<long>(std::size(kTones)) - 1);
    return kTones[index];
}

}  // namespace kessa
