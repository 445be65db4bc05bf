#include "Kessa/Platform/FakeDesktop.h"

#include <thread>

namespace kessa {

void FakeClipboard::bump() {
    ++count_;
    emit changed();
}

void FakeClipboard::writeText(const QString& text) {
    if (!writesStick) {
        // The write happened but another client took the clipboard straight back.
        bump();
        bump();
        return;
    }
    content = {{"text/plain", text.toUtf8()}};
    offered_ = true;
    bump();
}

void FakeClipboard::restore(const Snapshot& snapshot) {
    content = snapshot;
    offered_ = false;
    bump();
}

void FakeClipboard::copyByOther(Snapshot snapshot) {
    content = std::move(snapshot);
    offered_ = false;
    bump();
}

bool FakeSyntheticKeys::sendSelectionPaste() {
    if (!available || !sendSucceeds) return false;
    sent.push_back({0, true, true});
    if (onPaste) onPaste();
    return true;
}

bool FakeSyntheticKeys::sendPaste(int vKeyCode, bool terminal) {
    if (!available || !sendSucceeds) return false;
    sent.push_back({vKeyCode, terminal});
    if (onPaste) onPaste();
    return true;
}

int FakeAccessibility::add(int parent, Attributes attributes) {
    std::lock_guard guard(lock_);
    const int number = static_cast<int>(nodes_.size());
    nodes_.push_back({parent, std::move(attributes), {}});
    if (parent >= 0) nodes_[static_cast<size_t>(parent)].children.push_back(number);
    return number;
}

AccessibleElement FakeAccessibility::element(int number) const {
    return AccessibleElement{":fake", "/element/" + std::to_string(number), nullptr};
}

std::optional<int> FakeAccessibility::number(const AccessibleElement& element) const {
    const std::string prefix = "/element/";
    if (element.busName != ":fake" || element.path.rfind(prefix, 0) != 0) return std::nullopt;
    const int number = std::stoi(element.path.substr(prefix.size()));
    if (number < 0 || static_cast<size_t>(number) >= nodes_.size()) return std::nullopt;
    return number;
}

void FakeAccessibility::setFocus(int32_t pid, std::optional<int> element, std::optional<int> window) {
    std::lock_guard guard(lock_);
    focus_[pid] = {element, window};
}

void FakeAccessibility::setDocumentURL(std::optional<std::string> url) {
    std::lock_guard guard(lock_);
    url_ = std::move(url);
}

int FakeAccessibility::reads(AccessibleAttribute which) const {
    std::lock_guard guard(lock_);
    auto found = reads_.find(which);
    return found == reads_.end() ? 0 : found->second;
}

int FakeAccessibility::totalReads() const {
    std::lock_guard guard(lock_);
    int total = 0;
    for (const auto& [which, count] : reads_) total += count;
    return total;
}

void FakeAccessibility::wait() const {
    if (const auto delay = delay_.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

std::optional<AccessibleElement> FakeAccessibility::focusOf(int32_t pid, bool window) {
    wait();
    std::lock_guard guard(lock_);
    auto found = focus_.find(pid);
    if (found == focus_.end()) return std::nullopt;
    const std::optional<int>& number = window ? found->second.second : found->second.first;
    if (!number) return std::nullopt;
    return element(*number);
}

std::optional<AccessibleElement> FakeAccessibility::focusedElement(int32_t pid) {
    return focusOf(pid, false);
}

std::optional<AccessibleElement> FakeAccessibility::trackedFocus(int32_t pid) {
    return focusOf(pid, false);
}

std::optional<bool> FakeAccessibility::hasFocus(const AccessibleElement& of) {
    wait();
    std::lock_guard guard(lock_);
    if (focusUnknown) return std::nullopt;
    const auto asked = number(of);
    for (const auto& [pid, focus] : focus_) {
        if (asked && focus.first == asked) return true;
    }
    return false;
}

std::optional<AccessibleElement> FakeAccessibility::focusedWindow(int32_t pid) {
    return focusOf(pid, true);
}

std::optional<AccessibleElement> FakeAccessibility::windowOf(const AccessibleElement& of) {
    wait();
    std::lock_guard guard(lock_);
    auto current = number(of);
    while (current && nodes_[static_cast<size_t>(*current)].parent >= 0) {
        current = nodes_[static_cast<size_t>(*current)].parent;
    }
    if (!current) return std::nullopt;
    return element(*current);
}

std::optional<std::string> FakeAccessibility::attribute(const AccessibleElement& of,
                                                        AccessibleAttribute which) {
    wait();
    std::lock_guard guard(lock_);
    ++reads_[which];
    auto found = number(of);
    if (!found) return std::nullopt;
    const Attributes& attributes = nodes_[static_cast<size_t>(*found)].attributes;
    auto value = attributes.find(which);
    if (value == attributes.end()) return std::nullopt;
    return value->second;
}

std::optional<std::vector<AccessibleElement>> FakeAccessibility::children(
    const AccessibleElement& of, size_t limit, std::optional<std::chrono::steady_clock::time_point>) {
    wait();
    std::lock_guard guard(lock_);
    auto found = number(of);
    if (!found) return std::nullopt;
    std::vector<AccessibleElement> list;
    for (int child : nodes_[static_cast<size_t>(*found)].children) {
        if (list.size() >= limit) break;
        list.push_back(element(child));
    }
    return list;
}

std::optional<std::string> FakeAccessibility::documentURL(const AccessibleElement&) {
    wait();
    std::lock_guard guard(lock_);
    return url_;
}

}  // namespace kessa
