#include "Kessa/Dictation/ClipboardWatcher.h"

#include <QTimer>

namespace kessa {

ClipboardWatcher::ClipboardWatcher(ClipboardChanges& clipboard)
    : clipboard_(clipboard), seenCount_(clipboard.changeCount()) {}

ClipboardWatcher::~ClipboardWatcher() {
    if (observer_) clipboard_.removeObserver(*observer_);
}

ClipboardWatcher& ClipboardWatcher::shared() {
    static ClipboardWatcher watcher(ClipboardChanges::system());
    return watcher;
}

void ClipboardWatcher::start() {
    if (observer_) return;
    // The clipboard reports our own writes inside the write, before noteOwnWrite() can run, so the
    // poll waits for the main loop as a timer's would.
    observer_ = clipboard_.addObserver([this] { QTimer::singleShot(0, &context_, [this] { poll(); }); });
}

void ClipboardWatcher::noteOwnWrite() {
    seenCount_ = clipboard_.changeCount();
}

void ClipboardWatcher::poll() {
    const std::int64_t count = clipboard_.changeCount();
    if (count == seenCount_) return;
    seenCount_ = count;
    copy_ = Copy{count, clipboard_.lastChange().value_or(Clock::now())};
}

std::optional<std::string> ClipboardWatcher::copiedText(Clock::time_point recordingStartedAt) {
    poll();
    if (!copy_ || copy_->count != clipboard_.changeCount()) return std::nullopt;
    if (copy_->date < recordingStartedAt - kLookBack) return std::nullopt;
    std::optional<std::string> text = clipboard_.plainText();
    // Reading asks the owner, and the clipboard may change meanwhile.
    if (clipboard_.changeCount() != copy_->count) return std::nullopt;
    return text;
}

}  // namespace kessa
