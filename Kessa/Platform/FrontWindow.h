// The window in front of the desktop and the application it belongs to. One implementation reads
// the window manager's properties on X11; tests use a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kessa {

struct FrontApplication {
    int32_t pid = 0;
    std::optional<std::string> bundleID;  // the desktop-file id, else the window class in lower case
    std::optional<std::string> appName;   // the desktop file's name, else the window class
    unsigned long window = 0;             // the top-level window
    std::optional<std::string> windowClass = std::nullopt;  // its WM_CLASS class in lower case

    bool operator==(const FrontApplication&) const = default;
};

class FrontWindow {
  public:
    virtual ~FrontWindow() = default;
    // None when no window is in front or its process cannot be told.
    virtual std::optional<FrontApplication> front() = 0;
};

// The X11 implementation on the named display (else $DISPLAY): the window manager's active window,
// else the top-level window of the input focus. Call from one thread.
std::unique_ptr<FrontWindow> makeX11FrontWindow(std::string displayName = {});

// The Name of the desktop file "<id>.desktop" in the XDG data folders; none when there is no such
// file or it has no name.
std::optional<std::string> desktopFileName(const std::string& desktopID);

}  // namespace kessa
