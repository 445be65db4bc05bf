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

// The name an application goes by wherever Kessa names one (History, the mode editor, meetings): the
// Name of its desktop file, by the window's desktop-file id, else by its class in lower case; else the
// window class as the window gives it ("Mousepad"). None without either.
std::optional<std::string> applicationName(const std::optional<std::string>& desktopID,
                                           const std::optional<std::string>& windowClass);

}  // namespace kessa
