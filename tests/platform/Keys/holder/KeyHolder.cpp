// Holds one key combination on the root window, as a window manager's own binding does, until its
// standard input closes: the other X client of the tests of refused grabs.
// Usage: kessa_key_holder <X key code> <modifier mask>; prints "held" once the server has the grab.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kessa_key_holder <X key code> <modifier mask>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kessa_key_holder: no X display\n");
        return 1;
    }
    const int keycode = std::atoi(argv[1]);
    const auto mask = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
    // With Lock and NumLock as well, the way window managers take their bindings.
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, keycode, mask | extra, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    XSync(display, False);
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (read(0, &byte, 1) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
