#include "Kessa/Meetings/LineageBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

namespace {

constexpr qreal kDragAfter = 2;
constexpr qreal kDotSpacing = 10;

QColor grey(int level) {
    return QColor(level, level, level);
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The strip as assistive technology sees it: a slider named "Meeting timeline" stepping 5 s.
class StripAccessible : public QAccessibleWidget {
  public:
    StripAccessible(QWidget* strip, LineageBar& bar)
        : QAccessibleWidget(strip, QAccessible::Slider, QStringLiteral("Meeting timeline")), bar_(bar) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return QStringLiteral("Meeting timeline");
        if (kind == QAccessible::Value) return bar_.accessibilityValue();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::increaseAction()) bar_.adjust(true);
        if (name == QAccessibleActionInterface::decreaseAction()) bar_.adjust(false);
    }

  private:
    LineageBar& bar_;
};

class Strip : public QWidget {
  public:
    Strip(LineageBar& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
        setMouseTracking(true);
        setAccessibleName(QStringLiteral("Meeting timeline"));
    }
    LineageBar& bar_;
};

QAccessibleInterface* stripAccessible(const QString&, QObject* object) {
    if (auto* strip = dynamic_cast<Strip*>(object)) return new StripAccessible(strip, strip->bar_);
    return nullptr;
}

}  // namespace

namespace LineageColors {

QColor you() {
    return Design::silverLight();
}

const std::vector<QColor>& others() {
    static const std::vector<QColor> colors{grey(139), grey(92), Design::silver(), grey(115), grey(170)};
    return colors;
}

QColor color(const SpeechRow& line) {
    if (line.channel == MeetingChannel::you) return you();
    if (!line.speaker) return Theme::Ink::secondary();
    const auto index = ((*line.speaker % 5) + 5) % 5;
    return others()[static_cast<size_t>(index)];
}

}  // namespace LineageColors

qreal ScrollCatcher::delta(QPoint pixelDelta, QPoint angleDelta) {
    const bool precise = !pixelDelta.isNull();
    const QPointF raw = precise ? QPointF(pixelDelta) : QPointF(angleDelta) / 120.0;
    const qreal chosen = std::abs(raw.x()) > std::abs(raw.y()) ? raw.x() : raw.y();
    return precise ? chosen : chosen * 8;
}

LineageBar::LineageBar(MeetingViewModel& model, qreal lineY, qreal voicesHeight, QWidget* parent)
    : QWidget(parent), model_(model), lineY_(lineY), voicesHeight_(voicesHeight) {
    static const bool installed = [] {
        QAccessible::installFactory(stripAccessible);
        return true;
    }();
    (void)installed;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 6, 14, 6);
    stack->setSpacing(8);
    auto* top = new QWidget(this);
    top->setFixedHeight(30);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addStretch(1);
    pill_ = new QLabel(top);
    pill_->setTextFormat(Qt::RichText);
    pill_->setAlignment(Qt::AlignCenter);
    pill_->setFixedHeight(30);
    pill_->setStyleSheet(QStringLiteral("background: white; border-radius: 15px; padding: 0 14px; color: %1;")
                             .arg(Design::charcoal().name()));
    topRow->addWidget(pill_);
    topRow->addStretch(1);
    stack->addWidget(top);

    zoomRow_ = new QWidget(top);
    auto* zoomLayout = new QHBoxLayout(zoomRow_);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(8);
    auto symbol = [this](const QString& name) {
        auto* label = new QLabel(zoomRow_);
        label->setPixmap(
            QPixmap::fromImage(Symbols::image(name, Theme::Ink::tertiary(), 11, devicePixelRatioF())));
        return label;
    };
    zoomLayout->addWidget(symbol(QStringLiteral("minus.magnifyingglass")));
    slider_ = new QSlider(Qt::Horizontal, zoomRow_);
    slider_->setFixedWidth(120);
    slider_->setRange(0, kZoomSteps);
    slider_->setFocusPolicy(Qt::NoFocus);
    zoomLayout->addWidget(slider_);
    zoomLayout->addWidget(symbol(QStringLiteral("plus.magnifyingglass")));
    zoomRow_->setAccessibleName(QStringLiteral("Zoom"));
    slider_->setAccessibleName(QStringLiteral("Zoom"));
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (syncingZoom_) return;
        const double lower = zoomLower(), upper = zoomUpper();
        const double v = lower + (upper - lower) * step / kZoomSteps;
        model_.setSpan(static_cast<std::int64_t>(std::exp(lower + upper - v)));
    });

    strip_ = new Strip(*this, this);
    strip_->setFixedHeight(static_cast<int>(stripHeight()));
    strip_->installEventFilter(this);
    stack->addWidget(strip_);

    thumbnail_ = new QLabel(this);
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    thumbnail_->hide();

    connect(&model_, &MeetingViewModel::changed, this, &LineageBar::refresh);
    connect(&model_, &MeetingViewModel::picturesChanged, this, &LineageBar::showThumbnail);
    refresh();
}

QSize LineageBar::sizeHint() const {
    return QSize(800, static_cast<int>(6 + 30 + 8 + stripHeight() + 6));
}

qreal LineageBar::msPerPoint() const {
    const qreal width = strip_->width();
    return static_cast<qreal>(model_.span()) / (width > 1 ? width : 1);
}

double LineageBar::zoomLower() const {
    return std::log(60000.0);
}

double LineageBar::zoomUpper() const {
    return std::log(static_cast<double>(std::max<std::int64_t>(model_.duration(), 120000)));
}

void LineageBar::syncZoom() {
    const double lower = zoomLower(), upper = zoomUpper();
    const double value =
        lower + upper - std::log(static_cast<double>(std::max<std::int64_t>(model_.span(), 1)));
    const double fraction = upper > lower ? (value - lower) / (upper - lower) : 0;
    syncingZoom_ = true;
    slider_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kZoomSteps)));
    syncingZoom_ = false;
}

QString LineageBar::accessibilityValue() const {
    QStringList parts{model_.clock(model_.playhead(), false)};
    if (auto line = model_.currentLine()) {
        parts << model_.name(*line) + QStringLiteral(": ") + QString::fromStdString(line->text);
    }
    if (!model_.screenLines().empty()) {
        parts << QStringLiteral("On screen: ") + QString::fromStdString(model_.screenLines().front().text);
    }
    return parts.join(QStringLiteral(". "));
}

void LineageBar::adjust(bool increment) {
    model_.setFollowing(false);
    model_.seek(model_.playhead() + (increment ? kAdjustMs : -kAdjustMs));
}

void LineageBar::refresh() {
    const QString wall = model_.clock(model_.playhead(), true).toHtmlEscaped();
    const QString elapsed = model_.clock(model_.playhead(), false).toHtmlEscaped();
    pill_->setText(
        QStringLiteral("<span style=\"font-family:'%1'; font-size:13pt; font-weight:500;\">%2</span>"
                       "&nbsp;&nbsp;<span style=\"font-family:'%3'; font-size:11.5pt; "
                       "color:rgba(31,31,31,0.6);\">%4</span>")
            .arg(Design::satoshiFace(Design::Weight::medium), wall, QString::fromLatin1(Design::kMonoFace),
                 elapsed));
    syncZoom();
    strip_->update();
    update();
}

void LineageBar::hatch(QPainter& painter, const QRectF& rect, qreal opacity, qreal anchor) {
    constexpr qreal kStep = 7;
    QPainterPath path;
    qreal s = anchor + std::floor((rect.left() - rect.height() - anchor) / kStep) * kStep;
    while (s < rect.right()) {
        path.moveTo(s, rect.bottom());
        path.lineTo(s + rect.height(), rect.top());
        s += kStep;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(QPen(withAlpha(Theme::Ink::quaternary(), opacity), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void LineageBar::draw(QPainter& painter, QSizeF size, qreal msPerPoint) const {
    const qreal w = size.width();
    const std::int64_t p = model_.playhead();
    const std::int64_t d = model_.duration();
    const auto h = static_cast<std::int64_t>(w / 2 * msPerPoint);
    const std::int64_t from = p - h, to = p + h;
    auto X = [&](std::int64_t ms) { return x(ms, w, msPerPoint); };
    const auto& timeline = model_.timeline();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The meeting's extent.
    QPen dashed(Design::dash(), 1);
    dashed.setDashPattern({3, 3});
    dashed.setCapStyle(Qt::FlatCap);
    painter.setPen(dashed);
    const qreal left = std::max(X(0), 0.0), right = std::min(X(d), w);
    if (right > left) painter.drawLine(QPointF(left, lineY_), QPointF(right, lineY_));

    for (const auto& gap : timeline.gaps) {
        if (gap.startMs >= gap.endMs || gap.endMs < from || gap.startMs > to) continue;
        const QRectF band(QPointF(std::max(X(gap.startMs), -2.0), lineY_ - 5),
                          QPointF(std::min(X(gap.endMs), w + 2), lineY_ + 5));
        painter.fillRect(band, Design::charcoal());
        if (band.width() > 0) hatch(painter, band, 0.6, X(0));
    }

    std::optional<std::int64_t> current;
    for (auto frame = timeline.frames.rbegin(); frame != timeline.frames.rend(); ++frame) {
        if (frame->startMs <= p && frame->endMs > p) {
            current = frame->id;
            break;
        }
    }
    std::optional<qreal> lastDot;
    for (const auto& frame : timeline.frames) {
        if (frame.startMs < from || frame.startMs > to) continue;
        const qreal at = X(frame.startMs);
        const bool isCurrent = current == frame.id;
        if (!isCurrent && lastDot && at < *lastDot + kDotSpacing) continue;
        const qreal radius = isCurrent ? 5.5 : 4.5;
        painter.setPen(QPen(withAlpha(Qt::white, isCurrent ? 1 : 0.75), 1.5));
        painter.setBrush(isCurrent ? QColor(Qt::white) : Design::charcoal());
        painter.drawEllipse(QPointF(at, lineY_), radius, radius);
        lastDot = at;
    }

    painter.setPen(Qt::NoPen);
    for (const auto& hit : model_.hits()) {
        const qreal at = X(hit.ms);
        if (at < 0 || at > w) continue;
        painter.setBrush(withAlpha(Qt::white, 0.14));
        painter.drawEllipse(QPointF(at, lineY_), 7, 7);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(at, lineY_), 3.5, 3.5);
    }

    for (const auto& line : timeline.speech) {
        if (line.endMs < from || line.startMs > to) continue;
        const qreal start = X(line.startMs);
        const qreal width = std::max(X(line.endMs) - start, 3.0);
        const qreal y = line.channel == MeetingChannel::you ? voicesTop() : voicesTop() + 8;
        painter.fillPath(continuousRoundedRect(QRectF(start, y, width, 4), 2), LineageColors::color(line));
    }
    painter.restore();
}

void LineageBar::paintStrip(QPainter& painter) {
    const QSize size = strip_->size();
    const qreal ratio = strip_->devicePixelRatioF();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter canvas(&image);
        draw(canvas, QSizeF(size), msPerPoint());
        // Both ends fade out.
        QLinearGradient mask(0, 0, size.width(), 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(0.12, Qt::black);
        mask.setColorAt(0.88, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        canvas.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        canvas.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), mask);
    }
    painter.drawImage(QPointF(0, 0), image);
}

void LineageBar::paintEvent(QPaintEvent*) {
    // The playhead: a dashed line through the middle of the bar.
    QPainter painter(this);
    painter.setPen(dashedPen());
    const qreal middle = strip_->geometry().center().x() + 0.5;
    painter.drawLine(QPointF(middle, 0), QPointF(middle, height()));
}

void LineageBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize zoom = zoomRow_->sizeHint();
    zoomRow_->setGeometry(zoomRow_->parentWidget()->width() - zoom.width(), (30 - zoom.height()) / 2,
                          zoom.width(), zoom.height());
}

void LineageBar::hover(QPointF at) {
    std::optional<FrameRow> found;
    if (at.y() < lineY_ + 14) {
        const auto t =
            model_.playhead() + static_cast<std::int64_t>(msPerPoint() * (at.x() - strip_->width() / 2.0));
        const auto& frames = model_.timeline().frames;
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            if (frame->startMs <= t && frame->endMs > t) {
                found = *frame;
                break;
            }
        }
    }
    if (found == hovered_) return;
    hovered_ = found;
    showThumbnail();
}

void LineageBar::showThumbnail() {
    std::optional<QImage> picture;
    if (hovered_) picture = model_.thumbnail(*hovered_);
    if (!picture || picture->isNull()) {
        thumbnail_->hide();
        return;
    }
    QWidget* above = parentWidget() ? parentWidget() : this;
    if (thumbnail_->parentWidget() != above) {
        thumbnail_->setParent(above);
        thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QImage scaled = picture->scaledToHeight(120, Qt::SmoothTransformation);
    QImage rounded(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(continuousRoundedRect(QRectF(rounded.rect()), 8));
        painter.drawImage(0, 0, scaled);
    }
    thumbnail_->setPixmap(QPixmap::fromImage(rounded));
    thumbnail_->resize(rounded.size());
    const qreal W = strip_->width();
    const qreal dx = std::min(W - 200, std::max(0.0, x(hovered_->startMs, W, msPerPoint()) - 60));
    const QPoint origin = strip_->mapTo(above, QPoint(0, 0));
    thumbnail_->move(origin + QPoint(static_cast<int>(dx), -134));
    thumbnail_->show();
    thumbnail_->raise();
}

bool LineageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != strip_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(strip_);
            paintStrip(painter);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            pressAt_ = mouse->position();
            dragging_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (pressAt_ && (mouse->buttons() & Qt::LeftButton)) {
                const qreal moved = mouse->position().x() - pressAt_->x();
                if (!dragging_ && (mouse->position() - *pressAt_).manhattanLength() > kDragAfter) {
                    dragging_ = true;
                    dragStart_ = model_.playhead();
                }
                if (dragging_) {
                    model_.setFollowing(false);
                    model_.seek(*dragStart_ - static_cast<std::int64_t>(msPerPoint() * moved));
                }
                return true;
            }
            hover(mouse->position());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressAt_ || mouse->button() != Qt::LeftButton) break;
            if (!dragging_) {
                model_.setFollowing(false);
                model_.seek(model_.playhead() +
                            static_cast<std::int64_t>(msPerPoint() *
                                                      (mouse->position().x() - strip_->width() / 2.0)));
            }
            pressAt_.reset();
            dragging_ = false;
            dragStart_.reset();
            return true;
        }
        case QEvent::Leave:
            hover(QPointF(-1, lineY_ + 100));
            break;
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const qreal delta = ScrollCatcher::delta(wheel->pixelDelta(), wheel->angleDelta());
            model_.setFollowing(false);
            model_.seek(model_.playhead() - static_cast<std::int64_t>(delta * msPerPoint()));
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kessa
