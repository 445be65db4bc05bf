// The desktop services a dictation controller runs on in the application: the front window, the
// accessibility tree, the global keys, the microphone, cue sounds, the output sink, the clipboard and
// synthetic keys, owned together so they outlive the controller that borrows them.
#pragma once

#include <memory>

#include "Kessa/Dictation/DictationController.h"

namespace kessa {

class DesktopDictation {
  public:
    DesktopDictation();
    ~DesktopDictation();
    DesktopDictation(const DesktopDictation&) = delete;
    DesktopDictation& operator=(const DesktopDictation&) = delete;

    // The services for one controller, showing the panels given; the capture moves into it, so ask once.
    DictationController::Services services(DictationPanels panels);
    const std::shared_ptr<Accessibility>& accessibility() const { return accessibility_; }

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::shared_ptr<Accessibility> accessibility_;
};

}  // namespace kessa
