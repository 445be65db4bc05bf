// The desktop's tray host: the window that owns the system tray selection of the default screen. It
// is asked anew on every call, so a host started after the program, or restarted, is found; the
// selection's owner can be watched, so nothing needs to ask again until it changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kessa {

class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // The selection owner's window now; 0 when no tray host runs (or the display cannot be reached).
    virtual std::uint64_t owner() = 0;
    // From now on calls `changed` on this thread's event loop whenever the selection gets another owner
    // or loses its owner; false when that cannot be watched (no display, no XFixes).
    virtual bool watch(std::function<void()> changed) = 0;
};

std::unique_ptr<TrayHost> makeX11TrayHost();

}  // namespace kessa
