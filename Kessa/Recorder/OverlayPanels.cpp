#include "Kessa/Recorder/OverlayPanels.h"

#include "Kessa/Recorder/ModeSwitcherPanel.h"
#include "Kessa/Recorder/RecorderPanel.h"

namespace kessa {

DictationPanels overlayPanels() {
    DictationPanels panels;
    panels.recorder = [](RecorderState& state, const RecorderActions& actions) -> std::unique_ptr<QObject> {
        return std::make_unique<RecorderPanel>(state, actions);
    };
    panels.switcher = [](ModeSwitcher& switcher) -> std::unique_ptr<ModeSwitcher::Panel> {
        return std::make_unique<ModeSwitcherPanel>(switcher);
    };
    return panels;
}

}  // namespace kessa
