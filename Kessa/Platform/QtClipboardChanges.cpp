#include "Kessa/Platform/QtClipboardChanges.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kessa {

QtClipboardChanges::QtClipboardChanges() {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &context_,
                     [this](QClipboard::Mode mode) {
                         if (mode != QClipboard::Clipboard) return;
                         ++count_;
                         lastChange_ = Clock::now();
                         changed();
                     });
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
