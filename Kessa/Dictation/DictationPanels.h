// The floating windows of dictation: the recorder panel that follows the recorder state and the mode
// switcher's list. The recorder overlay makes them; an empty maker leaves that window out, and the
// state and the switcher work alone.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"

namespace kessa {

struct DictationPanels {
    // The actions are filled before the call; the panel follows the state for its life.
    using RecorderMaker = std::function<std::unique_ptr<QObject>(RecorderState&, const RecorderActions&)>;

    RecorderMaker recorder;
    ModeSwitcher::PanelMaker switcher;
};

}  // namespace kessa
