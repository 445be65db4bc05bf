// The mode switcher: a floating list of the dictation modes, opened with the change-mode shortcut and
// driven like an application switcher (the shortcut again or the arrows move the highlight, releasing
// the held modifiers, Return, a digit or a click picks, Escape closes). This is its model and the owner
// of its panel; what a picked mode does is the caller's business. The panel (the recorder overlay's) is
// made on the first open in a widget application and kept for reuse; without one, or without a maker,
// the model works alone. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KessaCore/Model/Mode.h"

namespace kessa {

class ModeSwitcher : public QObject {
    Q_OBJECT
  public:
    // The floating list on screen.
    class Panel {
      public:
        virtual ~Panel() = default;
        // Shows the list of the switcher's modes, placed and sized afresh.
        virtual void present() = 0;
        // Takes the list off the screen, kept for the next showing.
        virtual void dismiss() = 0;
    };
    using PanelMaker = std::function<std::unique_ptr<Panel>(ModeSwitcher&)>;

    explicit ModeSwitcher(QObject* parent = nullptr);
    ~ModeSwitcher() override;

    const std::vector<Mode>& modes() const { return modes_; }
    int highlighted() const { return highlighted_; }
    // Key of the active mode; its row shows a check mark.
    const std::string& activeKey() const { return activeKey_; }
    bool isOpen() const { return isOpen_; }
    // Opened with modifier keys held, so releasing them picks.
    bool isHeld() const { return isHeld_; }

    // Called with the picked mode, after onClose.
    std::function<void(const Mode&)> onPick;
    // Called once whenever an open switcher closes, picked or not.
    std::function<void()> onClose;
    // Makes the panel; set before the first open.
    PanelMaker makePanel;

    // Shows the modes with the active one highlighted (the first when none matches). An open switcher
    // is only refreshed: its panel stays where it is.
    void open(std::vector<Mode> modes, std::string activeKey, bool held);
    // Moves the highlight by `step` rows, wrapping at both ends; nothing without modes.
    void move(int step);
    // Closes, then hands the highlighted mode to onPick when the switcher was open and has one.
    void pick();
    // Highlights and picks the row at `index`; an index outside the list is ignored.
    void pick(int index);
    // Takes the panel off the screen and calls onClose; a closed switcher ignores it.
    void close();

    // The panel, once the first open in a widget application made it.
    Panel* panel() const { return panel_.get(); }

  signals:
    void modesChanged();
    void highlightedChanged();
    void activeKeyChanged();

  private:
    void show();

    std::vector<Mode> modes_;
    int highlighted_ = 0;
    std::string activeKey_;
    bool isOpen_ = false;
    bool isHeld_ = false;
    std::unique_ptr<Panel> panel_;
};

}  // namespace kessa
