// The part of another application's accessibility tree a browser check reads: the frames of a
// process, and below them roles, states, extents and the web documents' attributes. One
// implementation is AT-SPI; tests use an in-memory tree (FakeWebTree). A failed call gives nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

enum class WebRole { other, frame, documentWeb };

struct WebStates {
    bool showing = false;
    bool defunct = false;  // the object is gone (its application rebuilt its tree or ended)
    bool operator==(const WebStates&) const = default;
};

class WebTree {
  public:
    virtual ~WebTree() = default;

    // Switches the desktop's accessibility on (applications started later expose their trees) and
    // bounds every later call by `timeoutMs`.
    virtual void enable(int timeoutMs) = 0;
    // The top-level elements (frames, dialogs) of the application with this process id.
    virtual std::optional<std::vector<AccessibleElement>> windows(int32_t pid) = 0;
    virtual std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) = 0;
    virtual std::optional<WebRole> role(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> name(const AccessibleElement& element) = 0;
    virtual std::optional<WebStates> states(const AccessibleElement& element) = 0;
    // Extents on the screen, or relative to the element's window.
    virtual std::optional<WindowRect> extents(const AccessibleElement& element, bool relativeToWindow) = 0;
    // An attribute of a web document ("DocURL", "URI").
    virtual std::optional<std::string> documentAttribute(const AccessibleElement& element,
                                                         const std::string& attribute) = 0;
};

// The AT-SPI implementation; every call runs on a thread of its own.
std::unique_ptr<WebTree> makeAtspiWebTree();

}  // namespace kessa
