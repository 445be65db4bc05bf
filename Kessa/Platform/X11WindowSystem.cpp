#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "Kessa/Platform/WindowSystem.h"
#include "Kessa/Platform/X11Errors.h"
#include "KessaCore/Base/Error.h"

namespace kessa {
namespace {

// One property of a window as raw items; empty when it is missing or the window is gone.
std::vector<unsigned long> longs(Display* x, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x, window, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

std::optional<std::string> text(Display* x, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    if (XGetWindowProperty(x, window, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8 && actualType != None)
            value = std::string(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return value;
}

struct Atoms {
    explicit Atoms(Display* x)
        : clientList(XInternAtom(x, "_NET_CLIENT_LIST", False)),
          name(XInternAtom(x, "_NET_WM_NAME", False)),
          utf8(XInternAtom(x, "UTF8_STRING", False)),
          pid(XInternAtom(x, "_NET_WM_PID", False)),
          wmState(XInternAtom(x, "WM_STATE", False)),
          netState(XInternAtom(x, "_NET_WM_STATE", False)),
          hidden(XInternAtom(x, "_NET_WM_STATE_HIDDEN", False)),
          skipTaskbar(XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False)),
          windowType(XInternAtom(x, "_NET_WM_WINDOW_TYPE", False)),
          dock(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False)),
          desktop(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False)),
          gtkApplicationID(XInternAtom(x, "_GTK_APPLICATION_ID", False)),
          kdeDesktopFile(XInternAtom(x, "_KDE_NET_WM_DESKTOP_FILE", False)) {}
    Atom clientList, name, utf8, pid, wmState, netState, hidden, skipTaskbar, windowType, dock, desktop,
        gtkApplicationID, kdeDesktopFile;
};

// Panels, docks, the desktop and whatever keeps itself out of the taskbar are no application's
// windows a user would pick.
bool isTaskbarWindow(Display* x, const Atoms& atoms, Window window) {
    for (unsigned long type : longs(x, window, atoms.windowType, XA_ATOM)) {
        if (type == atoms.dock || type == atoms.desktop) return false;
    }
    for (unsigned long state : longs(x, window, atoms.netState, XA_ATOM)) {
        if (state == atoms.skipTaskbar) return false;
    }
    return true;
}

// A text property without its trailing zero bytes; none when missing or empty.
std::optional<std::string> trimmedText(Display* x, Window window, Atom property) {
    auto value = text(x, window, property, AnyPropertyType);
    while (value && !value->empty() && value->back() == '\0') value->pop_back();
    if (value && value->empty()) value.reset();
    return value;
}

// The window's title, class, pid and place; none when it is gone.
std::optional<ClientWindow> describe(Display* x, const Atoms& atoms, Window window) {
    x11::ErrorTrap trap(x);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) == 0) return std::nullopt;
    ClientWindow client;
    client.windowID = static_cast<uint32_t>(window);
    client.title = text(x, window, atoms.name, atoms.utf8)
                       .value_or(text(x, window, XA_WM_NAME, AnyPropertyType).value_or(""));
    if (auto classes = text(x, window, XA_WM_CLASS, XA_STRING)) {
        // "instance\0class\0": the class names the application.
        const size_t split = classes->find('\0');
        std::string windowClass = split == std::string::npos ? *classes : classes->substr(split + 1);
        if (const size_t end = windowClass.find('\0'); end != std::string::npos) windowClass.resize(end);
        if (!windowClass.empty()) client.windowClass = windowClass;
        for (char& c : windowClass) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!windowClass.empty()) client.appID = windowClass;
    }
    client.desktopID = trimmedText(x, window, atoms.gtkApplicationID);
    if (!client.desktopID) client.desktopID = trimmedText(x, window, atoms.kdeDesktopFile);
    if (auto pid = longs(x, window, atoms.pid, XA_CARDINAL); !pid.empty())
        client.pid = static_cast<int32_t>(pid[0]);
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(x, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    client.frame = {double(rootX), double(rootY), double(attributes.width), double(attributes.height)};
    if (trap.failed()) return std::nullopt;
    return client;
}

std::uint64_t hostNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// A shared-memory image of one size, reused while the window keeps it.
class ShmImage {
  public:
    ShmImage(Display* x, Visual* visual, int depth, int width, int height) : x_(x) {
        image_ = XShmCreateImage(x, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_ == nullptr) return;
        info_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            shmctl(info_.shmid, IPC_RMID, nullptr);
            return;
        }
        info_.readOnly = False;
        x11::ErrorTrap trap(x);
        attached_ = XShmAttach(x, &info_) != 0;
        XSync(x, False);
        attached_ = attached_ && !trap.failed();
        // Gone with the last detach, even if this process ends early.
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ShmImage() {
        if (attached_) XShmDetach(x_, &info_);
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool usable() const { return attached_; }
    XImage* image() const { return image_; }
    int width() const { return image_ != nullptr ? image_->width : 0; }
    int height() const { return image_ != nullptr ? image_->height : 0; }

  private:
    Display* x_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

class X11WindowStream final : public WindowStream {
  public:
    X11WindowStream(std::string displayName, Window window, Events events, double interval)
        : window_(window), events_(std::move(events)), interval_(interval) {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::promise<std::string> started;
        auto result = started.get_future();
        thread_ = std::thread([this, displayName, &started] { run(displayName, started); });
        const std::string failure = result.get();
        if (!failure.empty()) {
            thread_.join();
            close(wake_);
            throw Error(failure);
        }
    }

    ~X11WindowStream() override {
        stop();
        close(wake_);
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

  private:
    // Delivers one event unless stop() was asked for; stop() waits for a delivery under way.
    template <typename Call>
    bool deliver(Call call) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        call();
        return true;
    }

    void run(const std::string& displayName, std::promise<std::string>& started) {
        // Thread names hold at most 15 bytes; the end of the name tells it apart.
        const std::string name = kWindowStreamThread;
        pthread_setname_np(pthread_self(), name.substr(name.size() > 15 ? name.size() - 15 : 0).c_str());
        x11::DisplayPtr display = x11::openDisplay(displayName);
        Display* x = display.get();
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        Bool pixmaps = False;
        if (x == nullptr) {
            started.set_value("The window system cannot be reached.");
            return;
        }
        if (!XCompositeQueryExtension(x, &eventBase, &errorBase) ||
            !XShmQueryVersion(x, &major, &minor, &pixmaps)) {
            started.set_value("The window system cannot capture windows.");
            return;
        }
        int damageEvent = 0;
        if (!XDamageQueryExtension(x, &damageEvent, &errorBase)) {
            started.set_value("The window system cannot capture windows.");
            return;
        }
        const Atoms atoms(x);
        Damage damage = None;
        {
            x11::ErrorTrap trap(x);
            XSelectInput(x, window_, StructureNotifyMask | PropertyChangeMask);
            // Automatic redirection keeps the window's own content even while it is covered.
            XCompositeRedirectWindow(x, window_, CompositeRedirectAutomatic);
            damage = XDamageCreate(x, window_, XDamageReportNonEmpty);
            if (trap.failed()) {
                started.set_value(kWindowClosedError);
                return;
            }
        }
        started.set_value({});

        std::unique_ptr<ShmImage> shm;
        bool damaged = true;
        bool grabbed = false;  // a frame was reported since the last suspension
        bool ended = false;
        const auto closed = [&] { deliver([&] { events_.onStopped(kWindowClosedError); }); };
        const auto suspend = [&](std::uint64_t host) {
            grabbed = false;
            if (events_.onSuspended) deliver([&] { events_.onSuspended(host); });
        };
        auto next = std::chrono::steady_clock::now();
        while (!ended) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(interval_));
            // Take events until the next grab is due.
            while (!ended) {
                while (XPending(x) > 0) {
                    XEvent event;
                    XNextEvent(x, &event);
                    if (event.type == damageEvent + XDamageNotify) {
                        damaged = true;
                    } else if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
                        ended = true;
                    } else if (event.type == ConfigureNotify || event.type == MapNotify ||
                               event.type == UnmapNotify) {
                        damaged = true;
                    }
                }
                if (ended) break;
                const auto now = std::chrono::steady_clock::now();
                if (now >= next) break;
                pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake_, POLLIN, 0}};
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
                poll(fds, 2, static_cast<int>(wait));
                if (fds[1].revents & POLLIN) {
                    std::lock_guard lock(mutex_);
                    if (stopping_) ended = true;
                }
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
            }
            const std::uint64_t host = hostNow();
            const Shown shown = ended ? Shown::gone : state(x, atoms);
            if (shown == Shown::gone) {
                closed();
                break;
            }
            if (shown == Shown::hidden) {
                suspend(host);
                continue;
            }
            if (!damaged && grabbed) {
                if (events_.onIdle) deliver([&] { events_.onIdle(host); });
                continue;
            }
            const Grab grab = this->grab(x, damage, shm);
            if (grab == Grab::gone) {
                closed();
                break;
            }
            if (grab == Grab::failed) {
                // Unmapped between the look and the grab: a window not shown.
                suspend(host);
                continue;
            }
            damaged = false;
            grabbed = true;
            XImage* image = shm->image();
            auto* bytes = reinterpret_cast<std::uint8_t*>(image->data);
            const size_t rowBytes = static_cast<size_t>(image->bytes_per_line);
            // BGRX: the fourth byte is whatever the server left there.
            for (int row = 0; row < image->height; ++row) {
                std::uint8_t* pixel = bytes + row * rowBytes;
                for (int column = 0; column < image->width; ++column) pixel[column * 4 + 3] = 255;
            }
            if (events_.onPixels) {
                deliver([&] {
                    events_.onPixels({bytes, rowBytes * static_cast<size_t>(image->height)}, image->width,
                                     image->height, rowBytes, host);
                });
            }
        }
        {
            x11::ErrorTrap trap(x);
            shm.reset();
            if (damage != None) XDamageDestroy(x, damage);
            XCompositeUnredirectWindow(x, window_, CompositeRedirectAutomatic);
        }
    }

    enum class Shown { shown, hidden, gone };

    // Minimised (WM_STATE Iconic, _NET_WM_STATE_HIDDEN) or unmapped (another workspace) is hidden.
    Shown state(Display* x, const Atoms& atoms) {
        x11::ErrorTrap trap(x);
        XWindowAttributes attributes;
        const bool exists = XGetWindowAttributes(x, window_, &attributes) != 0;
        const auto wmState = longs(x, window_, atoms.wmState, atoms.wmState);
        const auto netState = longs(x, window_, atoms.netState, XA_ATOM);
        if (trap.firstError() == BadWindow || !exists) return Shown::gone;
        if (attributes.map_state != IsViewable) return Shown::hidden;
        if (!wmState.empty() && wmState[0] == IconicState) return Shown::hidden;
        for (unsigned long atom : netState) {
            if (atom == atoms.hidden) return Shown::hidden;
        }
        return Shown::shown;
    }

    enum class Grab { done, failed, gone };

    Grab grab(Display* x, Damage damage, std::unique_ptr<ShmImage>& shm) {
        x11::ErrorTrap trap(x);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, window_, &attributes) == 0) return Grab::gone;
        // Damage after this point is seen at the next tick.
        XDamageSubtract(x, damage, None, None);
        const Pixmap pixmap = XCompositeNameWindowPixmap(x, window_);
        if (trap.firstError() != 0) {
            if (pixmap != None) XFreePixmap(x, pixmap);
            return trap.firstError() == BadWindow ? Grab::gone : Grab::failed;
        }
        if (!shm || shm->width() != attributes.width || shm->height() != attributes.height) {
            shm.reset();
            auto made = std::make_unique<ShmImage>(x, attributes.visual, attributes.depth, attributes.width,
                                                   attributes.height);
            if (!made->usable() || made->image()->bits_per_pixel != 32) {
                XFreePixmap(x, pixmap);
                return Grab::failed;
            }
            shm = std::move(made);
        }
        const bool got = XShmGetImage(x, pixmap, shm->image(), 0, 0, AllPlanes) != 0;
        XFreePixmap(x, pixmap);
        const int error = trap.firstError();
        if (error == BadWindow) return Grab::gone;
        return got && error == 0 ? Grab::done : Grab::failed;
    }

    Window window_;
    Events events_;
    double interval_;
    int wake_ = -1;
    // Held while an event is delivered; a callback may stop its own stream.
    std::recursive_mutex mutex_;
    bool stopping_ = false;
    std::thread thread_;
};

class X11WindowSystem final : public WindowSystem {
  public:
    X11WindowSystem(std::string displayName, double interval)
        : displayName_(std::move(displayName)), interval_(interval) {}

    std::vector<ClientWindow> clientWindows() override {
        std::lock_guard lock(mutex_);
        std::vector<ClientWindow> found;
        Display* x = connection();
        if (x == nullptr) return found;
        const Atoms atoms(x);
        for (unsigned long window : longs(x, DefaultRootWindow(x), atoms.clientList, XA_WINDOW)) {
            x11::ErrorTrap trap(x);
            const bool listed = isTaskbarWindow(x, atoms, window);
            if (trap.failed() || !listed) continue;
            if (auto client = describe(x, atoms, window)) found.push_back(std::move(*client));
        }
        return found;
    }

    std::optional<ClientWindow> window(uint32_t windowID) override {
        std::lock_guard lock(mutex_);
        Display* x = connection();
        if (x == nullptr) return std::nullopt;
        return describe(x, Atoms(x), windowID);
    }

    std::unique_ptr<WindowStream> stream(uint32_t windowID, WindowStream::Events events) override {
        return std::make_unique<X11WindowStream>(displayName_, windowID, std::move(events), interval_);
    }

  private:
    Display* connection() {
        if (!display_) display_ = x11::openDisplay(displayName_);
        return display_.get();
    }

    std::string displayName_;
    double interval_;
    std::mutex mutex_;
    x11::DisplayPtr display_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeX11WindowSystem(std::string displayName, double interval) {
    return std::make_unique<X11WindowSystem>(std::move(displayName), interval);
}

}  // namespace kessa
