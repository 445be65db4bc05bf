#include "Kessa/Window/Orlet/OrletBackground.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

namespace {

// Draws the outline above the content, letting every click through.
class Outline : public QWidget {
public:
    explicit Outline(OrletBackground& card) : QWidget(&card), card_(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeInside(painter, QRectF(rect()), card_.radius(), 1, card_.edge());
    }

private:
    OrletBackground& card_;
};

}  // namespace

OrletBackground::OrletBackground(Kind kind, qreal radius, QWidget* content, QWidget* parent)
    : QWidget(parent), kind_(kind), radius_(radius), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    outline_ = new Outline(*this);
    outline_->raise();
}

QColor OrletBackground::fill() const {
    return kind_ == Kind::group ? Theme::Window::group() : Theme::Window::inset();
}

QColor OrletBackground::edge() const {
    return kind_ == Kind::group ? Theme::Window::groupEdge() : Theme::Window::insetEdge();
}

void OrletBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), radius_), fill());
}

void OrletBackground::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    outline_->setGeometry(rect());
    outline_->raise();
}

OrletBackground* orletGroup(QWidget* content, qreal radius) {
    return new OrletBackground(OrletBackground::Kind::group, radius, content);
}

OrletBackground* orletInset(QWidget* content, qreal radius) {
    return new OrletBackground(OrletBackground::Kind::inset, radius, content);
}

}  // namespace kessa
