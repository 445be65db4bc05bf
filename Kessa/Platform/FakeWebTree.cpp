#include "Kessa/Platform/FakeWebTree.h"

#include <string>

namespace kessa {

int FakeWebTree::add(Node node, int parent, int32_t pid) {
    std::lock_guard lock(mutex_);
    const int number = next_++;
    nodes_[number] = std::move(node);
    if (parent == 0) {
        windowPids_[number] = pid;
    } else {
        nodes_.at(parent).children.push_back(number);
    }
    return number;
}

FakeWebTree::Node& FakeWebTree::node(int number) {
    std::lock_guard lock(mutex_);
    return nodes_.at(number);
}

void FakeWebTree::clear() {
    std::lock_guard lock(mutex_);
    nodes_.clear();
    windowPids_.clear();
    ++generation_;
}

int FakeWebTree::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

AccessibleElement FakeWebTree::element(int number) const {
    return {"fake", "/" + std::to_string(generation_) + "/" + std::to_string(number), nullptr};
}

// The node an element names; none for an element of an earlier tree or a failing node.
const FakeWebTree::Node* FakeWebTree::find(const AccessibleElement& element) {
    ++calls_;
    const std::string prefix = "/" + std::to_string(generation_) + "/";
    if (element.busName != "fake" || !element.path.starts_with(prefix)) return nullptr;
    auto found = nodes_.find(std::stoi(element.path.substr(prefix.size())));
    if (found == nodes_.end() || found->second.failing) return nullptr;
    return &found->second;
}

void FakeWebTree::enable(int timeoutMs) {
    std::lock_guard lock(mutex_);
    ++calls_;
    enabledTimeout = timeoutMs;
}

std::optional<std::vector<AccessibleElement>> FakeWebTree::windows(int32_t pid) {
    std::lock_guard lock(mutex_);
    ++calls_;
    std::vector<AccessibleElement> found;
    for (const auto& [number, owner] : windowPids_) {
        if (owner == pid) found.push_back(element(number));
    }
    return found;
}

std::optional<std::vector<AccessibleElement>> FakeWebTree::children(const AccessibleElement& of) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node == nullptr) return std::nullopt;
    std::vector<AccessibleElement> found;
    for (int child : node->children) found.push_back(element(child));
    return found;
}

std::optional<WebRole> FakeWebTree::role(const AccessibleElement& of) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node == nullptr) return std::nullopt;
    return node->role;
}

std::optional<std::string> FakeWebTree::name(const AccessibleElement& of) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node == nullptr) return std::nullopt;
    return node->name;
}

std::optional<WebStates> FakeWebTree::states(const AccessibleElement& of) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node != nullptr) return node->states;
    // A gone object still answers, with the defunct state only, as AT-SPI does.
    const std::string prefix = "/" + std::to_string(generation_) + "/";
    if (!of.path.starts_with(prefix)) return WebStates{false, true};
    return std::nullopt;
}

std::optional<WindowRect> FakeWebTree::extents(const AccessibleElement& of, bool relativeToWindow) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node == nullptr) return std::nullopt;
    return relativeToWindow ? node->inWindow : node->screen;
}

std::optional<std::string> FakeWebTree::documentAttribute(const AccessibleElement& of,
                                                          const std::string& attribute) {
    std::lock_guard lock(mutex_);
    const Node* node = find(of);
    if (node == nullptr) return std::nullopt;
    auto found = node->attributes.find(attribute);
    if (found == node->attributes.end()) return std::nullopt;
    return found->second;
}

}  // namespace kessa
