#include "Kessa/Platform/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <functional>

#include "Kessa/Platform/ClipboardCount.h"

namespace kessa {

// Plain text that tells its clipboard each time its data is asked for. Qt asks it whenever another
// client converts the selection.
class OfferedText final : public QMimeData {
  public:
    explicit OfferedText(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {}

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (onRequest_) onRequest_();
        return QMimeData::retrieveData(mimeType, type);
    }

  private:
    std::function<void()> onRequest_;
};

QtClipboard::QtClipboard(QObject* parent) : Clipboard(parent) {
    connect(&ClipboardCount::shared(), &ClipboardCount::changed, this, &Clipboard::changed);
}

long QtClipboard::changeCount() const {
    return static_cast<long>(ClipboardCount::shared().count());
}

Clipboard::Snapshot QtClipboard::snapshot() {
    Snapshot items;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr) return items;
    // Each format is one round trip to the owner.
    for (const QString& format : data->formats()) {
        QByteArray bytes = data->data(format);
        if (!bytes.isEmpty()) items.push_back({format, std::move(bytes)});
    }
    return items;
}

void QtClipboard::writeText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    auto* offered = new OfferedText([self = QPointer<QtClipboard>(this)] {
        if (self) emit self->offeredTextFetched();
    });
    offered->setText(text);
    offered_ = offered;
    // The clipboard takes the data and deletes it when it is replaced.
    clipboard->setMimeData(offered, QClipboard::Clipboard);
}

bool QtClipboard::holdsOfferedText() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return offered_ && clipboard->ownsClipboard() &&
           clipboard->mimeData(QClipboard::Clipboard) == offered_.data();
}

void QtClipboard::restore(const Snapshot& snapshot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    if (snapshot.empty()) return;
    auto* data = new QMimeData;
    for (const Format& format : snapshot) data->setData(format.mimeType, format.data);
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::offerSelection(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return;
    // What the user last selected is plain text nearly always; that much is kept.
    if (!offeredSelection_) previousSelection_ = clipboard->text(QClipboard::Selection);
    auto* offered = new OfferedText([self = QPointer<QtClipboard>(this)] {
        if (self) emit self->offeredTextFetched();
    });
    offered->setText(text);
    offeredSelection_ = offered;
    clipboard->setMimeData(offered, QClipboard::Selection);
}

void QtClipboard::withdrawSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!offeredSelection_) return;
    // Someone selected something since: theirs stays.
    const bool ours = clipboard->ownsSelection() && clipboard->mimeData(QClipboard::Selection) == offeredSelection_.data();
    offeredSelection_ = nullptr;
    if (!ours) return;
    if (previousSelection_.isEmpty()) clipboard->clear(QClipboard::Selection);
    else clipboard->setText(previousSelection_, QClipboard::Selection);
    previousSelection_.clear();
}

}  // namespace kessa
