// An in-memory accessibility tree for tests of the browser check: nodes the test adds and changes,
// and a count of calls.
#pragma once

#include <map>
#include <mutex>

#include "Kessa/Platform/WebTree.h"

namespace kessa {

class FakeWebTree final : public WebTree {
  public:
    struct Node {
        WebRole role = WebRole::other;
        std::string name;
        WebStates states;
        WindowRect screen;                              // extents on the screen
        WindowRect inWindow;                            // extents relative to the window
        std::map<std::string, std::string> attributes;  // document attributes
        std::vector<int> children;
        bool failing = false;  // every call on the node fails
    };

    // Adds a node; `parent` 0 makes it a top-level window of `pid`. Returns its number (from 1).
    int add(Node node, int parent = 0, int32_t pid = 0);
    Node& node(int number);
    // Removes every node (as when the application rebuilds its tree); old elements turn defunct.
    void clear();

    int enabledTimeout = 0;  // the last enable() timeout, 0 before
    int calls() const;       // every call so far, enable() included

    void enable(int timeoutMs) override;
    std::optional<std::vector<AccessibleElement>> windows(int32_t pid) override;
    std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) override;
    std::optional<WebRole> role(const AccessibleElement& element) override;
    std::optional<std::string> name(const AccessibleElement& element) override;
    std::optional<WebStates> states(const AccessibleElement& element) override;
    std::optional<WindowRect> extents(const AccessibleElement& element, bool relativeToWindow) override;
    std::optional<std::string> documentAttribute(const AccessibleElement& element,
                                                 const std::string& attribute) override;

  private:
    const Node* find(const AccessibleElement& element);
    AccessibleElement element(int number) const;

    mutable std::mutex mutex_;
    std::map<int, Node> nodes_;
    std::map<int, int32_t> windowPids_;
    int next_ = 1;
    int generation_ = 0;
    int calls_ = 0;
};

}  // namespace kessa
