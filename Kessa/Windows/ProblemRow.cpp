#include "Kessa/Windows/ProblemRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/RemoveButton.h"

namespace kessa {

SymbolIcon::SymbolIcon(const QString& symbol, const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), size_(size) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolIcon::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, symbol_, QRectF(rect()), size_, color_);
}

ProblemRow::ProblemRow(const QString& text, std::function<void()> remove, QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    auto* icon = new SymbolIcon("exclamationmark.triangle.fill", Theme::Tint::warning(), 13);
    icon->setObjectName("problemSymbol");
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = plainLabel(text, Design::satoshi(12, Design::Weight::medium), Theme::Ink::primary(), nullptr);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1, Qt::AlignTop);
    row->addSpacing(8);
    remove_ = new RemoveButton(std::move(remove));
    row->addWidget(remove_, 0, Qt::AlignTop);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(orletGroup(content, kCardRadius));
}

void ProblemRow::setText(const QString& text) {
    text_->setText(text);
}
QString ProblemRow::text() const {
    return text_->text();
}

}  // namespace kessa
