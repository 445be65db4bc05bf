#include "Kessa/Window/Orlet/OrletRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {

OrletRow::OrletRow(const QString& title, std::optional<QString> subtitle, std::optional<QString> info,
                   QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addStretch(1);  // the stretches above and below keep the text centred in a taller row
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    title_ = plainLabel(title, Theme::Font::rowTitle(), Theme::Ink::primary(), this);
    titleLine->addWidget(title_, 0, Qt::AlignVCenter);
    if (info) {
        infoButton_ = new InfoButton(title, *info, this);
        titleLine->addWidget(infoButton_, 0, Qt::AlignVCenter);
    }
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    if (subtitle) {
        subtitle_ = plainLabel(*subtitle, Theme::Font::rowDetail(), Theme::Ink::secondary(), this);
        subtitle_->setWordWrap(true);
        subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        text->addWidget(subtitle_);
    }
    text->addStretch(1);
    row->addLayout(text, 1);
    row->addItem(new QSpacerItem(12, 0, QSizePolicy::Minimum));
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(subtitle_ ? kMinimumHeightWithSubtitle : kMinimumHeight);
}

int OrletRow::heightForWidth(int width) const {
    const int content = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
    return std::max(content, minimumHeight());
}

QSize OrletRow::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), minimumHeight()));
    return hint;
}

}  // namespace kessa
