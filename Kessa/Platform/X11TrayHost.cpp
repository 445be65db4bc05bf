#include <X11/Xlib.h>

#include <string>

#include "Kessa/Platform/TrayHost.h"
#include "Kessa/Platform/X11Errors.h"

namespace kessa {
namespace {

class X11TrayHost final : public TrayHost {
  public:
    std::uint64_t owner() override {
        if (!display_) display_ = x11::openDisplay();
        if (!display_) return 0;
        Display* x = display_.get();
        if (selection_ == None) {
            const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
            selection_ = XInternAtom(x, name.c_str(), False);
        }
        return XGetSelectionOwner(x, selection_);
    }

  private:
    x11::DisplayPtr display_;
    Atom selection_ = None;
};

}  // namespace

std::unique_ptr<TrayHost> makeX11TrayHost() {
    return std::make_unique<X11TrayHost>();
}

}  // namespace kessa
