#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/X11Errors.h"

namespace kessa {
namespace {

class X11FrontWindow final : public FrontWindow {
  public:
    explicit X11FrontWindow(std::string displayName) : displayName_(std::move(displayName)) {}

    std::optional<FrontApplication> front() override {
        if (!display_) display_ = x11::openDisplay(displayName_);
        if (!display_) return std::nullopt;
        Display* x = display_.get();
        x11::ErrorTrap trap(x);
        Window window = activeWindow(x);
        if (window == None) window = focusTopLevel(x);
        if (window == None) return std::nullopt;

        FrontApplication app;
        app.window = window;
        auto pid = cardinal(x, window, "_NET_WM_PID");
        if (!pid) pid = clientPid(x, window);
        if (!pid || *pid <= 0) return std::nullopt;
        app.pid = static_cast<int32_t>(*pid);

        std::optional<std::string> desktopID = text(x, window, "_GTK_APPLICATION_ID");
        if (!desktopID) desktopID = text(x, window, "_KDE_NET_WM_DESKTOP_FILE");
        const std::optional<std::string> windowClass = className(x, window);
        if (windowClass) app.windowClass = lowered(*windowClass);
        app.bundleID = desktopID ? desktopID : app.windowClass;
        app.appName = applicationName(desktopID, windowClass);
        // The window went away while it was read.
        if (trap.failed()) return std::nullopt;
        return app;
    }

  private:
    static std::string lowered(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static std::optional<std::string> property(Display* x, Window window, const char* name, Atom type) {
        const Atom atom = XInternAtom(x, name, True);
        if (atom == None) return std::nullopt;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, atom, 0, 1024, False, type, &actualType, &format, &count, &after,
                               &data) != Success ||
            data == nullptr) {
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (actualType != None && count > 0) {
            const size_t bytes =
                format == 32 ? count * sizeof(long) : count * static_cast<size_t>(format / 8);
            value = std::string(reinterpret_cast<const char*>(data), bytes);
        }
        XFree(data);
        return value;
    }

    static std::optional<unsigned long> cardinal(Display* x, Window window, const char* name) {
        auto raw = property(x, window, name, AnyPropertyType);
        if (!raw || raw->size() < sizeof(long)) return std::nullopt;
        unsigned long value = 0;
        std::memcpy(&value, raw->data(), sizeof(long));
        return value;
    }

    static std::optional<std::string> text(Display* x, Window window, const char* name) {
        auto value = property(x, window, name, AnyPropertyType);
        if (!value) return std::nullopt;
        while (!value->empty() && value->back() == '\0') value->pop_back();
        if (value->empty()) return std::nullopt;
        return value;
    }

    static Window activeWindow(Display* x) {
        auto active = cardinal(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW");
        return active ? static_cast<Window>(*active) : None;
    }

    // Without a window manager: the child of the root that holds the input focus.
    static Window focusTopLevel(Display* x) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        if (focus == None || focus == PointerRoot) return None;
        const Window root = DefaultRootWindow(x);
        Window current = focus;
        while (true) {
            Window rootReturn = None, parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x, current, &rootReturn, &parent, &children, &count)) return None;
            if (children != nullptr) XFree(children);
            if (parent == root || parent == None) return current == root ? None : current;
            current = parent;
        }
    }

    static std::optional<unsigned long> clientPid(Display* x, Window window) {
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(x, 1, &spec, &count, &values) != Success) return std::nullopt;
        std::optional<unsigned long> pid;
        for (long i = 0; i < count; ++i) {
            const pid_t value = XResGetClientPid(&values[i]);
            if (value > 0) pid = static_cast<unsigned long>(value);
        }
        XResClientIdsDestroy(count, values);
        return pid;
    }

    static std::optional<std::string> className(Display* x, Window window) {
        XClassHint hint{};
        if (!XGetClassHint(x, window, &hint)) return std::nullopt;
        std::optional<std::string> name;
        if (hint.res_class != nullptr && hint.res_class[0] != '\0') name = hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return name;
    }

    std::string displayName_;
    x11::DisplayPtr display_;
};

std::optional<std::string> nameInDesktopFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) {
            return line.substr(5);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> desktopFileName(const std::string& desktopID) {
    // An id is one file name; anything that could leave the folder is not one.
    if (desktopID.empty() || desktopID.find('/') != std::string::npos || desktopID[0] == '.')
        return std::nullopt;
    std::string folders;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != '\0') {
        folders = dataHome;
    } else if (const char* home = std::getenv("HOME"); home != nullptr) {
        folders = std::string(home) + "/.local/share";
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    folders += ":";
    folders += (dataDirs != nullptr && *dataDirs != '\0') ? dataDirs : "/usr/local/share:/usr/share";
    std::stringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        if (folder.empty()) continue;
        if (auto name = nameInDesktopFile(folder + "/applications/" + desktopID + ".desktop")) return name;
    }
    return std::nullopt;
}

std::optional<std::string> applicationName(const std::optional<std::string>& desktopID,
                                           const std::optional<std::string>& windowClass) {
    if (desktopID) {
        if (auto named = desktopFileName(*desktopID)) return named;
    } else if (windowClass) {
        std::string lowered = *windowClass;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto named = desktopFileName(lowered)) return named;
    }
    return windowClass;
}

std::unique_ptr<FrontWindow> makeX11FrontWindow(std::string displayName) {
    return std::make_unique<X11FrontWindow>(std::move(displayName));
}

}  // namespace kessa
