// The desktop's client windows and the capture stream of one of them. One implementation is X11
// (XComposite, XDamage, XShm); tests use a fake whose frames they push.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kessa {

// A rectangle in pixels, y growing downwards.
struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool empty() const { return !(width > 0 && height > 0); }
    // The smallest rectangle holding both; an empty one adds nothing.
    WindowRect united(const WindowRect& other) const;
    bool operator==(const WindowRect&) const = default;
};

// A top-level window of another application, as the window manager lists it.
struct ClientWindow {
    uint32_t windowID = 0;             // the X window id
    std::string title;                 // _NET_WM_NAME, else WM_NAME
    std::optional<std::string> appID;  // the WM_CLASS class in lower case ("firefox-esr")
    std::optional<int32_t> pid;        // _NET_WM_PID
    WindowRect frame;                  // position and size on the root window
    std::optional<std::string> windowClass = std::nullopt;  // the WM_CLASS class as given ("Firefox-esr")
    std::optional<std::string> desktopID = std::nullopt;    // _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE

    bool operator==(const ClientWindow&) const = default;
};

// The running capture of one window. Every event comes on the stream's own thread
// ("kessa.meeting.window"), one at a time; host times are CLOCK_MONOTONIC nanoseconds at the grab.
class WindowStream {
  public:
    struct Events {
        // The window's pixels: BGRA rows from the top, `bytesPerRow` apart; valid during the call.
        std::function<void(std::span<const std::uint8_t> bgra, int width, int height, size_t bytesPerRow,
                           std::uint64_t host)>
            onPixels;
        // Nothing changed in the window since the last grab.
        std::function<void(std::uint64_t host)> onIdle;
        // The window is minimised, unmapped or hidden.
        std::function<void(std::uint64_t host)> onSuspended;
        // The stream ended by itself (the window was closed); the sentence to show. Comes once; no
        // event follows it.
        std::function<void(const std::string& error)> onStopped;
    };

    // Stops the stream and waits for its thread.
    virtual ~WindowStream() = default;
    // Asks the stream to stop; no event comes after it returns. Safe to call twice.
    virtual void stop() = 0;
};

class WindowSystem {
  public:
    static constexpr double kFrameInterval = 2.0;  // seconds between grabs

    virtual ~WindowSystem() = default;
    // The window manager's client windows that a taskbar would show, in its order: no dock, panel or
    // desktop window, nothing that skips the taskbar. Empty when the server cannot be reached.
    virtual std::vector<ClientWindow> clientWindows() = 0;
    // The window's current place and title; none when it is gone.
    virtual std::optional<ClientWindow> window(uint32_t windowID) = 0;
    // Starts streaming the window. Throws kessa::Error with the sentence to show when it cannot.
    virtual std::unique_ptr<WindowStream> stream(uint32_t windowID, WindowStream::Events events) = 0;
};

// The X11 implementation on the named display (else $DISPLAY); `interval` is the time between grabs.
std::unique_ptr<WindowSystem> makeX11WindowSystem(std::string displayName = {},
                                                  double interval = WindowSystem::kFrameInterval);

// The thread the frames come on.
inline constexpr const char* kWindowStreamThread = "kessa.meeting.window";

// The sentence of a stream whose window was destroyed.
inline constexpr const char* kWindowClosedError = "The meeting's window was closed.";

}  // namespace kessa
