#include "Kessa/Platform/X11Errors.h"

#include <atomic>

namespace kessa::x11 {
namespace {

std::atomic<unsigned long> errorCount{0};
// Xlib reports an error on the thread whose request caused it, inside its wait for the server.
thread_local ErrorTrap* activeTrap = nullptr;

}  // namespace

int recordError(Display*, XErrorEvent* event) {
    ++errorCount;
    if (activeTrap != nullptr && activeTrap->firstError_ == 0) activeTrap->firstError_ = event->error_code;
    return 0;
}

void DisplayCloser::operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
}

DisplayPtr openDisplay(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display),
      errorsBefore_(errorCount.load()),
      outer_(activeTrap) {
    activeTrap = this;
    // Ours from the first trap on and never given back: traps on two threads would otherwise hand
    // each other's errors to Xlib's default handler, which ends the process.
    XSetErrorHandler(recordError);
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    activeTrap = outer_;
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return errorCount.load() != errorsBefore_;
}

int ErrorTrap::firstError() {
    XSync(display_, False);
    return firstError_;
}

}  // namespace kessa::x11
