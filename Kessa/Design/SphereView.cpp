#include "Kessa/Design/SphereView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "Kessa/Design/SphereRenderer.h"
#include "Kessa/Design/Theme.h"

namespace kessa {

namespace {
constexpr qreal kClipInset = 0.5;
}

LiveSphere::View::View(SphereRenderer* renderer, const ReducedMotion& motion, QWidget* parent)
    : QWidget(parent), renderer_(renderer), motion_(motion) {
    started_.start();
    setAttribute(Qt::WA_TranslucentBackground);
    frames_.setInterval(renderer_ && renderer_->software() ? kSoftwareFrameInterval : kFrameInterval);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

LiveSphere::View::~View() {
    dropWatches();
}

QSize LiveSphere::View::drawableSize() const {
    const QWindow* handle = window()->windowHandle();
    // Supersampled twice on a GPU; on a software rasteriser at the screen's own density, a quarter
    // of the pixels, so the idle window does not keep a core busy.
    const qreal supersampling = renderer_ && renderer_->software() ? 1 : 2;
    const qreal factor = handle ? supersampling * handle->devicePixelRatio() : 2 * supersampling;
    return (QSizeF(size()) * factor).toSize();
}

float LiveSphere::View::time() const {
    if (motion_.on()) return kStartTime;
    return static_cast<float>(started_.nsecsElapsed() / 1e9) + kStartTime;
}

void LiveSphere::View::paintEvent(QPaintEvent*) {
    if (!renderer_) return;
    lastTime_ = time();
    const QImage frame = renderer_->draw(drawableSize(), lastTime_);
    if (frame.isNull()) return;  // skipped; the next frame tries again
    frame_ = frame;
    ++framesDrawn_;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()).adjusted(kClipInset, kClipInset, -kClipInset, -kClipInset));
    painter.setClipPath(circle);
    painter.drawImage(QRectF(rect()), frame_);
}

void LiveSphere::View::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
}

void LiveSphere::View::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    watchWindow();
}

void LiveSphere::View::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) watchWindow();
}

bool LiveSphere::View::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == watchedWindow_ && (type == QEvent::WindowStateChange || type == QEvent::Show ||
                                       type == QEvent::WindowActivate || type == QEvent::WindowDeactivate)) ||
        (watched == watchedHandle_ && type == QEvent::Expose)) {
        // The state is settled once the event is handled.
        QMetaObject::invokeMethod(
            this, [this] { watchWindow(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LiveSphere::View::dropWatches() {
    for (const QMetaObject::Connection& observer : observers_) disconnect(observer);
    observers_.clear();
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedWindow_ = nullptr;
    watchedHandle_ = nullptr;
}

void LiveSphere::View::watchWindow() {
    QWidget* top = isVisible() ? window() : nullptr;
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (top != watchedWindow_ || handle != watchedHandle_) {
        dropWatches();
        if (top) {
            watchedWindow_ = top;
            top->installEventFilter(this);
        }
        if (handle) {
            watchedHandle_ = handle;
            handle->installEventFilter(this);
            observers_.push_back(connect(handle, &QWindow::windowStateChanged, this, [this] { rest(); }));
            observers_.push_back(connect(handle, &QWindow::visibleChanged, this, [this] { rest(); }));
        }
    }
    rest();
}

bool LiveSphere::View::windowVisible() const {
    if (!watchedWindow_ || !watchedHandle_ || !isVisible()) return false;
    // Covered windows are not exposed; a window in the background is left alone as well.
    return watchedHandle_->isExposed() && !watchedWindow_->isMinimized() &&
           watchedHandle_->windowState() != Qt::WindowMinimized && watchedWindow_->isActiveWindow();
}

void LiveSphere::View::rest() {
    const bool pause = !windowVisible() || motion_.on();
    if (!pause) {
        if (!frames_.isActive()) frames_.start();
        return;
    }
    frames_.stop();
    update();  // a paused view still shows a current still frame
}

LiveSphere::View* LiveSphere::make(QWidget* parent) {
    SphereRenderer* renderer = SphereRenderer::shared();
    return renderer ? new View(renderer, ReducedMotion::system(), parent) : nullptr;
}

SphereView::SphereView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    live_ = LiveSphere::make(this);
}

SphereView::SphereView(SphereRenderer* renderer, const ReducedMotion& motion, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (renderer) live_ = new LiveSphere::View(renderer, motion, this);
}

void SphereView::paintEvent(QPaintEvent*) {
    if (live_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), Theme::mark());
}

void SphereView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (live_) live_->setGeometry(rect());
}

}  // namespace kessa
