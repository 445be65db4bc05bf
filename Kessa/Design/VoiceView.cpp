#include "Kessa/Design/VoiceView.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWindow>
#include <charconv>
#include <cmath>

#include "Kessa/Design/Design.h"

namespace kessa {

QString VoiceView::levelText(float level) {
    // NaN is neither below 0 nor above 1; the page gets silence rather than a name it cannot read.
    if (!(level > 0)) level = 0;
    if (level > 1) level = 1;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, level);
    std::string number(text, result.ptr);
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    return QString::fromStdString(number);
}

namespace {

// The page is drawn by Qt Quick's software renderer into the widget's own painting, under the
// window's other widgets like any of them. Drawn on the GPU, the widget is composited into the
// window on its own, and on X11 it came out as a white box. Chosen before the first scene exists.
QWidget* withSoftwareScene(QWidget* parent) {
    static const bool chosen = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)chosen;
    return parent;
}

}  // namespace

VoiceView::Fibers::Fibers(Level level, QWidget* parent)
    : QQuickWidget(withSoftwareScene(parent)), level_(std::move(level)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setClearColor(Qt::transparent);
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFocusPolicy(Qt::NoFocus);
    const std::optional<QString> folder = Design::resources();
    if (!folder) return;
    const QString page = QDir(*folder).filePath(QStringLiteral("fibers.qml"));
    if (!QFile::exists(page)) return;
    setSource(page.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + page)
                                                : QUrl::fromLocalFile(page));
    if (QObject* root = rootObject()) {
        // The page's hook is its root item under the name the script text uses.
        hook_ = std::make_unique<QQmlContext>(engine()->rootContext());
        hook_->setContextProperty(QStringLiteral("window"), root);
    }
}

VoiceView::Fibers::~Fibers() {
    timer_.reset();
}

void VoiceView::Fibers::showEvent(QShowEvent* event) {
    QQuickWidget::showEvent(event);
    follow();
}

void VoiceView::Fibers::hideEvent(QHideEvent* event) {
    QQuickWidget::hideEvent(event);
    follow();
}

void VoiceView::Fibers::follow() {
    timer_.reset();
    if (!isVisible()) return;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kTickInterval);
    connect(timer_.get(), &QTimer::timeout, this, [this] { tell(); });
    timer_->start();
}

bool VoiceView::Fibers::windowVisible() const {
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    return isVisible() && handle && handle->isExposed() && !top->isMinimized();
}

void VoiceView::Fibers::tell() {
    if (!windowVisible()) return;  // the page keeps its last level
    lastScript_ = QStringLiteral("window.level = ") + levelText(level_ ? level_() : 0.0f);
    ++pushes_;
    if (!hook_) return;  // nothing loaded: the view stays empty
    QQmlExpression expression(hook_.get(), nullptr, lastScript_);
    expression.evaluate();  // the page's own errors are its business
}

VoiceView::VoiceView(Level level, QWidget* parent)
    : QWidget(parent), fibers_(new Fibers(std::move(level), this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fibers_);
}

}  // namespace kessa
