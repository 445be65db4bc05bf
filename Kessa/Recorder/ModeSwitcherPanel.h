// The floating window of the mode switcher: like the recorder panel it never takes the focus and
// floats above every window at the top centre of the main screen. It holds a fresh list view for each
// showing, sized once when shown. Main thread only.
#pragma once

#include <QWidget>

#include "Kessa/Dictation/ModeSwitcher.h"

namespace kessa {

class ModeSwitcherView;

class ModeSwitcherPanel : public QWidget, public ModeSwitcher::Panel {
    Q_OBJECT
  public:
    explicit ModeSwitcherPanel(ModeSwitcher& switcher);

    // Builds a new list view, takes its size, places the window and shows it without activating.
    void present() override;
    // Takes the window off the screen, keeping it for the next showing.
    void dismiss() override;

    ModeSwitcherView* view() const { return view_; }

  private:
    ModeSwitcher& switcher_;
    ModeSwitcherView* view_ = nullptr;
};

}  // namespace kessa
