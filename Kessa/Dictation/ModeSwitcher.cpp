#include "Kessa/Dictation/ModeSwitcher.h"

#include <QApplication>
#include <algorithm>
#include <utility>

namespace kessa {

ModeSwitcher::ModeSwitcher(QObject* parent) : QObject(parent) {}

ModeSwitcher::~ModeSwitcher() = default;

void ModeSwitcher::open(std::vector<Mode> modes, std::string activeKey, bool held) {
    modes_ = std::move(modes);
    activeKey_ = std::move(activeKey);
    const auto active =
        std::find_if(modes_.begin(), modes_.end(), [&](const Mode& mode) { return mode.key == activeKey_; });
    highlighted_ = active == modes_.end() ? 0 : static_cast<int>(active - modes_.begin());
    isHeld_ = held;
    emit modesChanged();
    emit activeKeyChanged();
    emit highlightedChanged();
    if (!isOpen_) show();
    isOpen_ = true;
}

void ModeSwitcher::move(int step) {
    if (modes_.empty()) return;
    const int count = static_cast<int>(modes_.size());
    // The step may be more than one lap in either direction.
    highlighted_ = ((highlighted_ + step) % count + count) % count;
    emit highlightedChanged();
}

void ModeSwitcher::pick() {
    const bool valid = isOpen_ && highlighted_ >= 0 && highlighted_ < static_cast<int>(modes_.size());
    if (!valid) {
        close();
        return;
    }
    const Mode mode = modes_[static_cast<std::size_t>(highlighted_)];
    close();
    if (onPick) onPick(mode);
}

void ModeSwitcher::pick(int index) {
    if (index < 0 || index >= static_cast<int>(modes_.size())) return;
    highlighted_ = index;
    emit highlightedChanged();
    pick();
}

void ModeSwitcher::close() {
    if (!isOpen_) return;
    isOpen_ = false;
    isHeld_ = false;
    if (panel_) panel_->dismiss();
    if (onClose) onClose();
}

void ModeSwitcher::show() {
    // Only a widget application can carry the panel; elsewhere the model works alone.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (!panel_ && makePanel) panel_ = makePanel(*this);
    if (panel_) panel_->present();
}

}  // namespace kessa
