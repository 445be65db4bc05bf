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
      previous_(XSetErrorHandler(recordError)),
      errorsBefore_(errorCount.load()),
      outer_(activeTrap) {
    activeTrap = this;
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    activeTrap = outer_;
    XSetErrorHandler(previous_);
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
