// A connection of the test's own to the session's X server, and what the program tests read of its
// windows: properties, the tree, the window manager's state and the pixels on screen. Window ids are
// plain numbers here so that no X11 header meets Qt's or GoogleTest's.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace kessa::test {

using XWindow = unsigned long;

class XServer {
  public:
    // The named display, else $DISPLAY.
    explicit XServer(const std::string& name = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool connected() const { return display_ != nullptr; }

    // A 32-bit property's first value.
    std::optional<unsigned long> cardinal(XWindow window, const char* name) const;
    std::vector<XWindow> children(XWindow window) const;
    bool viewable(XWindow window) const;
    // ICCCM's WM_STATE: 1 normal, 3 iconic; none for a window the manager does not manage.
    std::optional<unsigned long> wmState(XWindow window) const;
    std::optional<unsigned long> activeWindow() const;
    // Asks the window manager to minimise the window, as its title bar's button does.
    void minimise(XWindow window) const;

    // The viewable windows of `pid` inside a window that `inside` accepts, found from the root.
    std::vector<XWindow> windowsOfInside(pid_t pid, const std::function<bool(XWindow)>& inside) const;

    // The window's picture as the screen shows it, with `margin` pixels around it.
    QImage picture(XWindow window, int margin = 0) const;

  private:
    _XDisplay* display_;
};

}  // namespace kessa::test
