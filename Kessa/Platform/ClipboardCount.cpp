#include "Kessa/Platform/ClipboardCount.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kessa {

ClipboardCount::ClipboardCount(QClipboard& clipboard) : QObject(&clipboard) {
    connect(&clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        ++count_;
        lastChange_ = Clock::now();
        emit changed();
    });
}

ClipboardCount& ClipboardCount::shared() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (auto* count = clipboard->findChild<ClipboardCount*>(QString(), Qt::FindDirectChildrenOnly))
        return *count;
    return *new ClipboardCount(*clipboard);
}

}  // namespace kessa
