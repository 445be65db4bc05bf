// Qt's headers come before X11's, whose macros (Bool, Status) they cannot stand.
// clang-format off
#include <QSocketNotifier>
#include <QTimer>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// clang-format on

#include <string>

#include "Kessa/Platform/TrayHost.h"
#include "Kessa/Platform/X11Errors.h"

namespace kessa {
namespace {

class X11TrayHost final : public TrayHost {
  public:
    std::uint64_t owner() override {
        Display* x = display();
        if (!x) return 0;
        const Window window = XGetSelectionOwner(x, selection_);
        // The round trip may have read events into Xlib's queue, where the socket no longer shows them.
        if (notifier_ && XEventsQueued(x, QueuedAlready) > 0) drainSoon();
        return window;
    }

    bool watch(std::function<void()> changed) override {
        Display* x = display();
        int eventBase = 0, errorBase = 0;
        if (!x || !XFixesQueryExtension(x, &eventBase, &errorBase)) return false;
        int major = 0, minor = 0;
        if (!XFixesQueryVersion(x, &major, &minor) || major < 1) return false;
        notifyEvent_ = eventBase + XFixesSelectionNotify;
        changed_ = std::move(changed);
        XFixesSelectSelectionInput(x, DefaultRootWindow(x), selection_,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(x);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(x), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
        return true;
    }

  private:
    Display* display() {
        if (!display_) display_ = x11::openDisplay();
        if (!display_) return nullptr;
        if (selection_ == None) {
            const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_.get()));
            selection_ = XInternAtom(display_.get(), name.c_str(), False);
        }
        return display_.get();
    }

    void drain() {
        Display* x = display_.get();
        bool changed = false;
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == notifyEvent_) changed = true;
        }
        if (changed && changed_) changed_();
    }

    void drainSoon() {
        QTimer::singleShot(0, notifier_.get(), [this] { drain(); });
    }

    x11::DisplayPtr display_;
    Atom selection_ = None;
    int notifyEvent_ = -1;
    std::function<void()> changed_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<TrayHost> makeX11TrayHost() {
    return std::make_unique<X11TrayHost>();
}

}  // namespace kessa
