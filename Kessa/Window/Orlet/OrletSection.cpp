#include "Kessa/Window/Orlet/OrletSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/OrletBackground.h"

namespace kessa {

OrletSection::OrletSection(std::optional<QString> title, std::optional<QString> info, bool grouped,
                           std::vector<QWidget*> content, QWidget* parent)
    : OrletSection(std::move(title), std::move(info), grouped, nullptr, std::move(content), parent) {}

OrletSection::OrletSection(std::optional<QString> title, std::optional<QString> info, bool grouped,
                           QWidget* accessory, std::vector<QWidget*> content, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeaderSpacing);

    if (title) {
        header_ = new QWidget(this);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(6);
        caption_ = new MonoLabel(*title, MonoLabel::kDefaultSize, header_);
        row->addWidget(caption_, 0, Qt::AlignVCenter);
        if (info) {
            infoButton_ = new InfoButton(*title, *info, header_);
            row->addWidget(infoButton_, 0, Qt::AlignVCenter);
        }
        row->addItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding));
        if (accessory) row->addWidget(accessory, 0, Qt::AlignVCenter);
        column->addWidget(header_);
    } else if (accessory) {
        accessory->setParent(this);
        accessory->hide();  // an accessory lives in the header, and there is none
    }

    if (grouped) {
        auto* stack = new QWidget;
        auto* rows = new QVBoxLayout(stack);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // Rows span the whole card; other content keeps its width at the leading edge.
        for (QWidget* widget : content) {
            const bool stretches = widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            rows->addWidget(widget, 0, stretches ? Qt::Alignment() : Qt::AlignLeading);
        }
        card_ = orletGroup(stack, kCardRadius);
        card_->setParent(this);
        card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->addWidget(card_);
    } else {
        for (QWidget* widget : content) column->addWidget(widget, 0, Qt::AlignLeading);
    }
}

}  // namespace kessa
