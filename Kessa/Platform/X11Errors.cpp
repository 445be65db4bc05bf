#include "Kessa/Platform/X11Errors.h"

#include <atomic>

namespace kessa::x11 {
namespace {

std::atomic<unsigned long> errorCount{0};

int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
}

DisplayPtr openDisplay(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display), previous_(XSetErrorHandler(countError)), errorsBefore_(errorCount.load()) {}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return errorCount.load() != errorsBefore_;
}

}  // namespace kessa::x11
