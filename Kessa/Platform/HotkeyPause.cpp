#include "Kessa/Platform/HotkeyPause.h"

namespace kessa {

HotkeyPause::Hold::~Hold() {
    pause_->release();
}

HotkeyPause& HotkeyPause::shared() {
    static HotkeyPause pause;
    return pause;
}

std::unique_ptr<HotkeyPause::Hold> HotkeyPause::hold() {
    if (holds_++ == 0) emit paused(true);
    return std::unique_ptr<Hold>(new Hold(this));
}

void HotkeyPause::release() {
    if (holds_ > 0 && --holds_ == 0) emit paused(false);
}

}  // namespace kessa
