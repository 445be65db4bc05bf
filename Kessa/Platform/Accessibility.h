// The accessibility tree of other applications: focused element, window, texts and children. One
// implementation is AT-SPI; tests use a fake tree. Every call is safe from any thread and bounded by
// the implementation's messaging timeout; a failed read gives nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

// An element of another application's tree. Two elements are equal when they name the same object of
// the same connection; the handle is the implementation's own reference to it.
struct AccessibleElement {
    std::string busName;
    std::string path;
    std::shared_ptr<void> handle;

    bool operator==(const AccessibleElement& other) const {
        return busName == other.busName && path == other.path;
    }
};

enum class AccessibleAttribute {
    role,             // the role's fixed name ("text", "password text", "terminal", …)
    roleDescription,  // the role's localized name
    title,            // the name
    placeholder,      // the placeholder text
    description,
    value,         // the whole text, else the current value as text
    selectedText,  // the first selection
    // The end of the text before the insertion point (the selection's start, else the caret), at
    // most kTextBeforeInsertionLength characters; empty at the field's start.
    textBeforeInsertion,
};
inline constexpr int kTextBeforeInsertionLength = 80;

// Role names the callers test for.
inline constexpr const char* kPasswordTextRole = "password text";
inline constexpr const char* kTerminalRole = "terminal";

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // Whether other applications' trees can be read: the accessibility bus answers and is enabled.
    // With `prompt`, asks for it to be enabled first (applications started later expose their trees).
    virtual bool isTrusted(bool prompt) = 0;
    // The element of the process that has the keyboard focus.
    virtual std::optional<AccessibleElement> focusedElement(int32_t pid) = 0;
    // The element that the focus events last named as focused in the process; none before its first
    // focus event and once that element lost the focus. Asks the application nothing.
    virtual std::optional<AccessibleElement> trackedFocus(int32_t pid) = 0;
    // Whether the element has the keyboard focus: the focus events' word when they name an element of
    // its process, else the element's own state; none when neither can tell (a timeout looks like an
    // element that is gone).
    virtual std::optional<bool> hasFocus(const AccessibleElement& element) = 0;
    // The process's active window.
    virtual std::optional<AccessibleElement> focusedWindow(int32_t pid) = 0;
    // The window, frame or dialog that holds the element.
    virtual std::optional<AccessibleElement> windowOf(const AccessibleElement& element) = 0;
    // One attribute as text. The value and selection of a password field are never read.
    virtual std::optional<std::string> attribute(const AccessibleElement& element,
                                                 AccessibleAttribute which) = 0;
    // The element's children in order: at most `limit`, and only as many as come before `deadline`
    // (an element with thousands of children costs one message each).
    virtual std::optional<std::vector<AccessibleElement>> children(
        const AccessibleElement& element, size_t limit = SIZE_MAX,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) = 0;
    // The address of the web document shown in the window.
    virtual std::optional<std::string> documentURL(const AccessibleElement& window) = 0;
};

// The AT-SPI implementation. Every handle shares the process's one accessibility thread, which tracks
// the focused element of every process from the moment the first handle is made, so make one at
// launch and keep it.
std::unique_ptr<Accessibility> makeAtspiAccessibility();

}  // namespace kessa
