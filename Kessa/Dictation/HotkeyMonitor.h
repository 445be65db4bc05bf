// Turns the user's shortcuts into news for the dictation controller: an action when a registered key
// combination is pressed, the push-to-talk key going down and up, a key typed while it is held, and
// the release of the last modifier key. Main thread only; one monitor lives for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Platform/GlobalKeys.h"
#include "Kessa/Platform/HeldKeys.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class HotkeyMonitor {
  public:
    // What a registered combination does; each action has a fixed identifier.
    class Action {
      public:
        enum class Kind {
            toggleRecording,
            cancelRecording,
            changeMode,
            switcherUp,
            switcherDown,
            switcherSelect,
            switcherBack,
            switcherPick,
            startMode
        };

        static Action toggleRecording() { return Action(Kind::toggleRecording); }
        static Action cancelRecording() { return Action(Kind::cancelRecording); }
        static Action changeMode() { return Action(Kind::changeMode); }
        static Action switcherUp() { return Action(Kind::switcherUp); }
        static Action switcherDown() { return Action(Kind::switcherDown); }
        static Action switcherSelect() { return Action(Kind::switcherSelect); }
        static Action switcherBack() { return Action(Kind::switcherBack); }
        static Action switcherPick(int index) { return Action(Kind::switcherPick, index); }
        static Action startMode(int index) { return Action(Kind::startMode, index); }

        // The action of an identifier: 1, 2, 3, 10 to 13, 20 to 28 for the picks, 100 and up for the
        // modes; any other identifier is no action.
        static std::optional<Action> fromID(std::uint32_t id);

        Kind kind() const { return kind_; }
        // The pick's or mode's index; 0 for the other actions.
        int index() const { return index_; }
        std::uint32_t id() const;
        // The case name as the log writes it: "toggleRecording", "switcherPick(3)".
        std::string name() const;

        bool operator==(const Action&) const = default;
        auto operator<=>(const Action&) const = default;

      private:
        explicit Action(Kind kind, int index = 0) : kind_(kind), index_(index) {}
        Kind kind_;
        int index_;
    };

    // What the grabs find held by another program is reported to `held`.
    explicit HotkeyMonitor(GlobalKeys& keys, HeldKeys& held = HeldKeys::shared());
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;
    ~HotkeyMonitor();

    std::function<void(Action)> onAction;
    // The key went down (true) or up, and when, as the key source tells it.
    std::function<void(bool down, std::optional<GlobalKeys::KeyTime> at)> onPushToTalk;
    std::function<void()> onPushToTalkInterrupted;
    std::function<void()> onModifiersReleased;

    // Registers the toggle and change-mode combinations, takes the push-to-talk key, and starts
    // watching the modifier keys. The cancel shortcut is left alone.
    void apply(const Shortcuts& shortcuts);
    // One optional trigger per mode, in the order of the list of modes.
    void applyModeShortcuts(const std::vector<std::optional<Trigger>>& triggers);
    // The arrows, Return, Escape and the digits 1 to 9, bare and with every combination of `held`.
    void setSwitcherKeysEnabled(bool enabled, KeyModifiers held);
    void setCancelEnabled(bool enabled, const std::optional<Trigger>& shortcut);

    // Every live registration, grouped by action.
    const std::map<Action, std::vector<GlobalKeys::GrabID>>& hotKeys() const { return hotKeys_; }
    // The combinations of the registrations that another program holds, in action order.
    std::vector<Trigger> heldElsewhere() const;
    std::optional<ModifierKey> pushToTalk() const { return pushToTalk_; }

  private:
    void registerKey(Action action, std::uint16_t keyCode, KeyModifiers modifiers);
    void registerTrigger(Action action, const std::optional<Trigger>& trigger);
    void unregister(Action action);
    void grabbedPress(GlobalKeys::GrabID grab);
    void keyChanged(const GlobalKeys::Change& change);
    void grabHeldElsewhere(GlobalKeys::GrabID grab, bool held);
    void reportHeld();

    GlobalKeys& keys_;
    HeldKeys& held_;
    std::map<Action, std::vector<GlobalKeys::GrabID>> hotKeys_;
    std::map<GlobalKeys::GrabID, std::uint32_t> identifiers_;
    // The combination of each live registration.
    std::map<GlobalKeys::GrabID, Trigger> combinations_;
    // Combinations another program holds: those refused at once, by action, and live registrations
    // that another program took while ours were paused.
    std::map<Action, std::vector<Trigger>> refused_;
    std::set<GlobalKeys::GrabID> lost_;
    bool monitoring_ = false;
    std::optional<ModifierKey> pushToTalk_;
    bool pushToTalkDown_ = false;
};

}  // namespace kessa
