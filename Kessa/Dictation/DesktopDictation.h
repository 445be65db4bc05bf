// The desktop services a dictation controller runs on in the application: the front window, the
// accessibility tree, the global keys, the microphone, cue sounds, the output sink, the clipboard and
// synthetic keys, owned together so they outlive the controller that borrows them.
#pragma once

#include <memory>

#include "Kessa/Dictation/DictationController.h"
#include "Kessa/Platform/SyntheticKeys.h"

namespace kessa {

class DesktopDictation {
  public:
    // The paste keystroke goes through `syntheticKeys` (a test's own, say); X11's XTest by default.
    explicit DesktopDictation(std::unique_ptr<SyntheticKeys> syntheticKeys = makeX11SyntheticKeys());
    ~DesktopDictation();
    DesktopDictation(const DesktopDictation&) = delete;
    DesktopDictation& operator=(const DesktopDictation&) = delete;

    // The services for one controller, showing the panels given; the capture moves into it, so ask once.
    DictationController::Services services(DictationPanels panels);
    const std::shared_ptr<Accessibility>& accessibility() const { return accessibility_; }
    // False when the X keyboard could not be reached: then no key starts a dictation.
    bool hasGlobalKeys() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::shared_ptr<Accessibility> accessibility_;
};

}  // namespace kessa
