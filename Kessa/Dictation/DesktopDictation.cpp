#include "Kessa/Dictation/DesktopDictation.h"

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Platform/FakeGlobalKeys.h"
#include "Kessa/Platform/PulseAudioCapture.h"
#include "Kessa/Platform/PulseAudioOutputSink.h"
#include "Kessa/Platform/QtClipboard.h"
#include "Kessa/Platform/QtSoundEffect.h"
#include "Kessa/Platform/X11GlobalKeys.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

struct DesktopDictation::Parts {
    std::unique_ptr<FrontWindow> frontWindow = makeX11FrontWindow();
    std::unique_ptr<GlobalKeys> globalKeys;
    PulseAudioOutputSink outputSink;
    QtClipboard clipboard;
    std::unique_ptr<SyntheticKeys> syntheticKeys;
    bool keyboardReached = false;
};

DesktopDictation::DesktopDictation(std::unique_ptr<SyntheticKeys> syntheticKeys)
    : parts_(std::make_unique<Parts>()), accessibility_(makeAtspiAccessibility()) {
    parts_->syntheticKeys = std::move(syntheticKeys);
    parts_->globalKeys = X11GlobalKeys::open();
    parts_->keyboardReached = parts_->globalKeys != nullptr;
    if (!parts_->globalKeys) {
        // Without the X keyboard no key starts a dictation; the tray item still does.
        log("Kessa could not reach the X keyboard: the dictation keys are off");
        parts_->globalKeys = std::make_unique<FakeGlobalKeys>();
    }
}

DesktopDictation::~DesktopDictation() = default;

bool DesktopDictation::hasGlobalKeys() const {
    return parts_->keyboardReached;
}

DictationController::Services DesktopDictation::services(DictationPanels panels) {
    return DictationController::Services{*parts_->frontWindow,      accessibility_,
                                         *parts_->globalKeys,       std::make_unique<PulseAudioCapture>(),
                                         &QtSoundEffect::make,      parts_->outputSink,
                                         parts_->clipboard,         ClipboardWatcher::shared(),
                                         *parts_->syntheticKeys,    KeyboardLayout::current(),
                                         ControllerClock::system(), std::move(panels),
                                         {}};
}

}  // namespace kessa
