#include "Kessa/Platform/QtClipboardChanges.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Kessa/Platform/ClipboardCount.h"

namespace kessa {

QtClipboardChanges::QtClipboardChanges() {
    QObject::connect(&ClipboardCount::shared(), &ClipboardCount::changed, &context_, [this] { changed(); });
}

std::int64_t QtClipboardChanges::changeCount() const {
    return ClipboardCount::shared().count();
}

std::optional<ClipboardChanges::Clock::time_point> QtClipboardChanges::lastChange() const {
    return ClipboardCount::shared().lastChange();
}

std::optional<std::string> QtClipboardChanges::plainText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

ClipboardChanges& ClipboardChanges::system() {
    static QtClipboardChanges clipboard;
    return clipboard;
}

}  // namespace kessa
