// The overlay's two floating windows as the dictation controller and the mode switcher make them.
#pragma once

#include "Kessa/Dictation/DictationPanels.h"

namespace kessa {

// Both panels: the recorder panel and the mode switcher's list.
DictationPanels overlayPanels();

}  // namespace kessa
