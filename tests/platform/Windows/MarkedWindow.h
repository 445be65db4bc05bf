// Plain X11 windows of the test process marked the way panels and desktops mark theirs, and the
// window manager's own list, read straight from the server. Kept apart from the tests because the X11
// headers' macros clash with Qt's and GoogleTest's.
#pragma once

#include <optional>
#include <vector>

namespace kessa::test {

// The root window's _NET_CLIENT_LIST on $DISPLAY: every window the window manager manages.
std::vector<unsigned long> managedWindows();
// A window's _NET_WM_PID.
std::optional<unsigned long> windowPid(unsigned long window);

// A window with a window type and a state (atom names, or null) set before it is mapped, with this
// process's pid and the class "KessaMarked"; destroyed with the object.
class MarkedWindow {
  public:
    MarkedWindow(const char* type, const char* state);
    ~MarkedWindow();
    MarkedWindow(const MarkedWindow&) = delete;
    MarkedWindow& operator=(const MarkedWindow&) = delete;
    unsigned long id() const { return window_; }

  private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace kessa::test
