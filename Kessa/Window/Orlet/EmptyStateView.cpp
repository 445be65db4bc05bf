#include "Kessa/Window/Orlet/EmptyStateView.h"

#include <QHBoxLayout>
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

    auto* heading = plainLabel(title, Design::satoshi(16, Design::Weight::medium), Theme::Ink::primary(), this);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    message_ = plainLabel(message, Design::satoshi(13, Design::Weight::regular), Theme::Ink::secondary(), this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setMaximumWidth(kMessageWidth);
    // A row of its own with stretch on both sides centres the message and lets it wrap at its own
    // width: a wrapping label aligned inside a column would be measured at the column's width.
    auto* band = new QWidget(this);
    auto* centred = new QHBoxLayout(band);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    message_->setParent(band);
    centred->addWidget(message_, 1000);
    centred->addStretch(1);
    column->addWidget(band);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace kessa
