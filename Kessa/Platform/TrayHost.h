// The desktop's tray host: the window that owns the system tray selection of the default screen. It
// is asked anew on every call, so a host started after the program, or restarted, is found.
#pragma once

#include <cstdint>
#include <memory>

namespace kessa {

class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // The selection owner's window now; 0 when no tray host runs (or the display cannot be reached).
    virtual std::uint64_t owner() = 0;
};

std::unique_ptr<TrayHost> makeX11TrayHost();

}  // namespace kessa
