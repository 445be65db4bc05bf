#include "Kessa/Window/Orlet/EmptyStateView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/SymbolTile.h"

namespace kessa {

EmptyStateView::EmptyStateView(const QString& symbol, const QColor& color, const QString& title,
                               const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    column->setSpacing(0);

    column->addWidget(new SymbolTile(symbol, color, 44, this), 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Design::satoshi(16, Design::Weight::medium));
    setInk(*heading, Theme::Ink::primary());
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    message_ = new QLabel(message, this);
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(Design::satoshi(13, Design::Weight::regular));
    setInk(*message_, Theme::Ink::secondary());
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setMaximumWidth(kMessageWidth);
    column->addWidget(message_, 0, Qt::AlignHCenter);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace kessa
