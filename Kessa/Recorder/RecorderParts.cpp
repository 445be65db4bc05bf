#include "Kessa/Recorder/RecorderParts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Decorative.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

namespace {
constexpr int kSpinnerSegments = 8;
constexpr int kSpinnerStepMs = 90;
}  // namespace

SymbolLabel::SymbolLabel(const QString& name, qreal side, const QColor& color, QSize frame, QWidget* parent)
    : QWidget(parent), name_(name), side_(side), color_(color), frame_(frame) {
    if (frame_.isEmpty()) frame_ = QSize(qCeil(side), qCeil(side));
    setFixedSize(frame_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    markDecorative(*this);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::draw(painter, name_, QRectF(rect()), side_, color_);
}

SegmentSpinner::SegmentSpinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(kSpinnerStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpinnerSegments;
        update();
    });
}

void SegmentSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal outer = side_ / 2.0;
    const qreal inner = outer * 0.45;
    const qreal width = std::max(1.2, side_ / 9.0);
    for (int segment = 0; segment < kSpinnerSegments; ++segment) {
        // The segment at the step is brightest; the ones behind it fade.
        const int age = (step_ - segment + kSpinnerSegments) % kSpinnerSegments;
        QColor ink = Theme::Ink::secondary();
        ink.setAlphaF(ink.alphaF() * (1.0 - age / static_cast<qreal>(kSpinnerSegments)));
        painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = segment * 2 * M_PI / kSpinnerSegments;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * (outer - width / 2));
    }
}

void SegmentSpinner::showEvent(QShowEvent*) {
    timer_.start();
}
void SegmentSpinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

Dot::Dot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(6, 6);
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

void retire(QWidget* part) {
    if (part == nullptr) return;
    part->hide();
    part->deleteLater();
}

void paintSurface(QPainter& painter, const QPainterPath& shape, const QColor& fill, qreal borderOpacity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fill);
    // A stroke of twice the width clipped to the shape leaves one point inside the edge.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(borderOpacity)), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

QColor grey(qreal whiteLevel) {
    const auto level = static_cast<float>(whiteLevel);
    return QColor::fromRgbF(level, level, level, 1);
}

}  // namespace kessa

namespace kessa {

SymbolButton::SymbolButton(const QString& symbol, qreal side, const QColor& color, QSize frame,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(side), color_(color), frame_(frame) {
    setFixedSize(frame_);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SymbolButton::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (highlighted_) painter.fillPath(continuousCapsule(QRectF(rect())), QColor::fromRgbF(1, 1, 1, 0.14f));
    QColor ink = color_;
    if (isDown()) ink.setAlphaF(ink.alphaF() * 0.6f);
    Symbols::draw(painter, symbol_, QRectF(rect()), side_, ink);
}

void SymbolButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    emit entered();
}

bool SymbolButton::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

QFont systemFont(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // The design's faces already turn design points into the toolkit's points.
    font.setPointSizeF(Design::satoshi(size, Design::Weight::regular).pointSizeF());
    font.setWeight(weight);
    return font;
}

QStringList keyLabels(const std::vector<std::string>& keys) {
    QStringList list;
    for (const std::string& key : keys) list << QString::fromStdString(key);
    return list;
}

QStringList keyLabels(std::uint16_t keyCode) {
    return keyLabels(Trigger::key(keyCode, KeyModifiers()).keys(nullptr));
}

QWidget* noteLabel(const QString& symbol, const QString& text, QWidget* parent) {
    auto* note = new QWidget(parent);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QColor warning = Theme::Tint::warning();
    row->addWidget(new SymbolLabel(symbol, 11.5, warning, {}, note), 0, Qt::AlignTop);
    QLabel* label = plainLabel(text, Design::satoshi(11.5, Design::Weight::medium), warning, note);
    label->setObjectName(QStringLiteral("noteText"));
    // A long note wraps and the card grows with it.
    label->setWordWrap(true);
    row->addWidget(label, 1);
    note->setAccessibleName(text);
    return note;
}

}  // namespace kessa
