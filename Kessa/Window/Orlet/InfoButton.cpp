#include "Kessa/Window/Orlet/InfoButton.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Design/WindowShape.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

namespace {

// A click on the button that closes the popover must not open it again at once.
constexpr qint64 kReopenGuardMs = 250;

class Popover : public QFrame {
public:
    explicit Popover(QWidget* owner) : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        WindowShape::fit(*this, continuousRoundedRect(QRectF(rect()), 10));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.fillPath(continuousRoundedRect(bounds, 10), QColor(44, 44, 46));
        strokeInside(painter, bounds, 10, 1, Theme::Window::groupEdge());
    }
};

}  // namespace

InfoButton::InfoButton(const QString& topic, const QString& text, QWidget* parent)
    : QAbstractButton(parent), topic_(topic), text_(text) {
    setAccessibleName(tr("About ") + topic);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!shown_ && QDateTime::currentMSecsSinceEpoch() - closedAtMs_ < kReopenGuardMs) return;
        setShown(!shown_);
    });
}

InfoButton::~InfoButton() {
    if (popover_) popover_->deleteLater();
}

QSize InfoButton::sizeHint() const { return QSize(14, 14); }

void InfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, QStringLiteral("info.circle"), QRectF(rect()), kSymbolSize, Theme::Ink::tertiary());
}

void InfoButton::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) {
        auto* popover = new Popover(this);
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
        auto* label = plainLabel(text_, Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::primary(), popover);
        label->setWordWrap(true);
        label->setFixedWidth(kPopoverTextWidth);
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        layout->addWidget(label);
        popover->installEventFilter(this);
        popover->adjustSize();
        const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
        popover->move(below.x() - popover->width() / 2, below.y() + 4);
        popover_ = popover;
        popover->show();
    } else if (popover_) {
        popover_->removeEventFilter(this);
        popover_->hide();
        popover_->deleteLater();
        popover_ = nullptr;
    }
    emit shownChanged(shown_);
}

bool InfoButton::eventFilter(QObject* watched, QEvent* event) {
    // Closed by a click elsewhere: the popover hid itself.
    if (watched == popover_ && event->type() == QEvent::Hide && shown_) {
        closedAtMs_ = QDateTime::currentMSecsSinceEpoch();
        popover_->removeEventFilter(this);
        popover_->deleteLater();
        popover_ = nullptr;
        shown_ = false;
        emit shownChanged(false);
    }
    return QAbstractButton::eventFilter(watched, event);
}

}  // namespace kessa
