#include "Kessa/Windows/PageParts.h"

#include <QLayout>
#include <QWidget>

#include "Kessa/Window/Orlet/OrletDivider.h"

namespace kessa {

void clearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

std::vector<QWidget*> withDividers(const std::vector<QWidget*>& rows) {
    std::vector<QWidget*> content;
    for (QWidget* row : rows) {
        if (!content.empty()) content.push_back(new OrletDivider(16));
        content.push_back(row);
    }
    return content;
}

}  // namespace kessa
