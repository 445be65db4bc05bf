#include "Kessa/Platform/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kessa {

QtClipboard::QtClipboard() {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &context_,
                     [this](QClipboard::Mode mode) {
                         if (mode != QClipboard::Clipboard) return;
                         ++count_;
                         lastChange_ = Clock::now();
                         changed();
                     });
}

std::optional<std::string> QtClipboard::plainText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

Clipboard& Clipboard::system() {
    static QtClipboard clipboard;
    return clipboard;
}

}  // namespace kessa
