#include "Kessa/Dictation/HotkeyMonitor.h"

#include <utility>

#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

constexpr std::uint32_t kSwitcherPickFirstID = 20;
constexpr int kSwitcherPicks = 9;
constexpr std::uint32_t kStartModeFirstID = 100;

// The digit row's codes for 1 to 9, which are not in numeric order.
constexpr std::uint16_t kDigitKeyCodes[kSwitcherPicks] = {18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr std::uint16_t kUpArrow = 126;
constexpr std::uint16_t kDownArrow = 125;
constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kEscape = 53;

constexpr std::pair<HotkeyMonitor::Action::Kind, std::uint32_t> kFixedIDs[] = {
    {HotkeyMonitor::Action::Kind::toggleRecording, 1}, {HotkeyMonitor::Action::Kind::cancelRecording, 2},
    {HotkeyMonitor::Action::Kind::changeMode, 3},      {HotkeyMonitor::Action::Kind::switcherUp, 10},
    {HotkeyMonitor::Action::Kind::switcherDown, 11},   {HotkeyMonitor::Action::Kind::switcherSelect, 12},
    {HotkeyMonitor::Action::Kind::switcherBack, 13},
};

// The modifiers a trigger names, without foreign bits.
constexpr KeyModifiers kKnownModifiers =
    KeyModifiers::command | KeyModifiers::option | KeyModifiers::control | KeyModifiers::shift;

std::vector<HotkeyMonitor::Action> switcherActions() {
    using Action = HotkeyMonitor::Action;
    std::vector<Action> actions;
    for (int i = 0; i < kSwitcherPicks; ++i) actions.push_back(Action::switcherPick(i));
    for (Action action :
         {Action::switcherUp(), Action::switcherDown(), Action::switcherSelect(), Action::switcherBack()})
        actions.push_back(action);
    return actions;
}

std::uint16_t switcherKeyCode(HotkeyMonitor::Action action) {
    using Kind = HotkeyMonitor::Action::Kind;
    switch (action.kind()) {
        case Kind::switcherUp:
            return kUpArrow;
        case Kind::switcherDown:
            return kDownArrow;
        case Kind::switcherSelect:
            return kReturn;
        case Kind::switcherBack:
            return kEscape;
        default:
            return kDigitKeyCodes[action.index()];
    }
}

}  // namespace

std::optional<HotkeyMonitor::Action> HotkeyMonitor::Action::fromID(std::uint32_t id) {
    for (const auto& [kind, fixed] : kFixedIDs)
        if (fixed == id) return Action(kind);
    if (id >= kSwitcherPickFirstID && id < kSwitcherPickFirstID + kSwitcherPicks)
        return switcherPick(static_cast<int>(id - kSwitcherPickFirstID));
    if (id >= kStartModeFirstID) return startMode(static_cast<int>(id - kStartModeFirstID));
    return std::nullopt;
}

std::uint32_t HotkeyMonitor::Action::id() const {
    if (kind_ == Kind::switcherPick) return kSwitcherPickFirstID + static_cast<std::uint32_t>(index_);
    if (kind_ == Kind::startMode) return kStartModeFirstID + static_cast<std::uint32_t>(index_);
    for (const auto& [kind, fixed] : kFixedIDs)
        if (kind == kind_) return fixed;
    return 0;
}

std::string HotkeyMonitor::Action::name() const {
    switch (kind_) {
        case Kind::toggleRecording:
            return "toggleRecording";
        case Kind::cancelRecording:
            return "cancelRecording";
        case Kind::changeMode:
            return "changeMode";
        case Kind::switcherUp:
            return "switcherUp";
        case Kind::switcherDown:
            return "switcherDown";
        case Kind::switcherSelect:
            return "switcherSelect";
        case Kind::switcherBack:
            return "switcherBack";
        case Kind::switcherPick:
            return "switcherPick(" + std::to_string(index_) + ")";
        case Kind::startMode:
            return "startMode(" + std::to_string(index_) + ")";
    }
    return {};
}

HotkeyMonitor::HotkeyMonitor(GlobalKeys& keys, HeldKeys& held) : keys_(keys), held_(held) {
    keys_.onGrabbedPress = [this](GlobalKeys::GrabID grab) { grabbedPress(grab); };
    keys_.onChange = [this](const GlobalKeys::Change& change) { keyChanged(change); };
    keys_.onHeldElsewhere = [this](GlobalKeys::GrabID grab, bool isHeld) { grabHeldElsewhere(grab, isHeld); };
}

HotkeyMonitor::~HotkeyMonitor() {
    keys_.onGrabbedPress = nullptr;
    keys_.onChange = nullptr;
    keys_.onHeldElsewhere = nullptr;
    keys_.setWatching(false);
    while (!hotKeys_.empty()) unregister(hotKeys_.begin()->first);
    refused_.clear();
    held_.report(this, {});
}

void HotkeyMonitor::apply(const Shortcuts& shortcuts) {
    unregister(Action::toggleRecording());
    unregister(Action::changeMode());
    registerTrigger(Action::toggleRecording(), shortcuts.toggleRecording);
    registerTrigger(Action::changeMode(), shortcuts.changeMode);

    pushToTalk_.reset();
    if (shortcuts.pushToTalk) {
        if (const ModifierKey* key = shortcuts.pushToTalk->asModifier()) {
            if (keys_.hasKey(keyCode(*key)))
                pushToTalk_ = *key;
            else
                log("Kessa could not register the pushToTalk shortcut: key code " +
                    std::to_string(keyCode(*key)) + " has no key on this keyboard");
        }
    }
    monitoring_ = true;
    keys_.setWatching(true);
}

void HotkeyMonitor::applyModeShortcuts(const std::vector<std::optional<Trigger>>& triggers) {
    std::vector<Action> modes;
    for (const auto& [action, grabs] : hotKeys_)
        if (action.kind() == Action::Kind::startMode) modes.push_back(action);
    for (Action action : modes) unregister(action);
    for (std::size_t i = 0; i < triggers.size(); ++i)
        registerTrigger(Action::startMode(static_cast<int>(i)), triggers[i]);
}

void HotkeyMonitor::setSwitcherKeysEnabled(bool enabled, KeyModifiers held) {
    const std::int64_t heldBits = (held & kKnownModifiers).rawValue;
    for (Action action : switcherActions()) {
        unregister(action);
        if (!enabled) continue;
        const std::uint16_t code = switcherKeyCode(action);
        registerKey(action, code, KeyModifiers());
        // Every non-empty combination of the held modifiers, in increasing raw value.
        for (std::int64_t bits = 1; bits <= heldBits; ++bits)
            if ((bits & ~heldBits) == 0) registerKey(action, code, KeyModifiers(bits));
    }
}

void HotkeyMonitor::setCancelEnabled(bool enabled, const std::optional<Trigger>& shortcut) {
    unregister(Action::cancelRecording());
    if (enabled) registerTrigger(Action::cancelRecording(), shortcut);
}

void HotkeyMonitor::registerTrigger(Action action, const std::optional<Trigger>& trigger) {
    if (!trigger) return;
    if (const Trigger::Key* key = trigger->asKey()) registerKey(action, key->code, key->modifiers);
}

void HotkeyMonitor::registerKey(Action action, std::uint16_t keyCode, KeyModifiers modifiers) {
    const Trigger combination = Trigger::key(keyCode, modifiers & kKnownModifiers);
    GlobalKeys::Refusal refusal;
    std::optional<GlobalKeys::GrabID> grab = keys_.grab(keyCode, modifiers & kKnownModifiers, refusal);
    if (!grab) {
        log("Kessa could not register the " + action.name() + " shortcut: " + refusal.reason);
        if (refusal.heldElsewhere) {
            refused_[action].push_back(combination);
            reportHeld();
        }
        return;
    }
    hotKeys_[action].push_back(*grab);
    identifiers_[*grab] = action.id();
    combinations_.emplace(*grab, combination);
}

void HotkeyMonitor::unregister(Action action) {
    const bool wasHeld = refused_.erase(action) > 0;
    bool lostOne = false;
    auto entry = hotKeys_.find(action);
    if (entry != hotKeys_.end()) {
        const std::vector<GlobalKeys::GrabID> grabs = std::move(entry->second);
        hotKeys_.erase(entry);
        for (GlobalKeys::GrabID grab : grabs) {
            identifiers_.erase(grab);
            combinations_.erase(grab);
            lostOne |= lost_.erase(grab) > 0;
            keys_.ungrab(grab);
        }
    }
    if (wasHeld || lostOne) reportHeld();
}

void HotkeyMonitor::grabHeldElsewhere(GlobalKeys::GrabID grab, bool isHeld) {
    if (!combinations_.contains(grab)) return;
    if (isHeld) {
        auto identifier = identifiers_.find(grab);
        const std::optional<Action> action =
            identifier == identifiers_.end() ? std::nullopt : Action::fromID(identifier->second);
        log("Kessa could not take the " + (action ? action->name() : std::string("unknown")) +
            " shortcut back: another program holds it");
        lost_.insert(grab);
    } else {
        lost_.erase(grab);
    }
    reportHeld();
}

std::vector<Trigger> HotkeyMonitor::heldElsewhere() const {
    std::vector<Trigger> held;
    for (const auto& [action, combinations] : refused_)
        held.insert(held.end(), combinations.begin(), combinations.end());
    for (const auto& [action, grabs] : hotKeys_)
        for (GlobalKeys::GrabID grab : grabs)
            if (lost_.contains(grab)) held.push_back(combinations_.at(grab));
    return held;
}

void HotkeyMonitor::reportHeld() {
    held_.report(this, heldElsewhere());
}

void HotkeyMonitor::grabbedPress(GlobalKeys::GrabID grab) {
    auto identifier = identifiers_.find(grab);
    if (identifier == identifiers_.end()) return;
    if (std::optional<Action> action = Action::fromID(identifier->second); action && onAction)
        onAction(*action);
}

void HotkeyMonitor::keyChanged(const GlobalKeys::Change& change) {
    if (!monitoring_) return;
    if (!change.isModifier) {
        if (change.down && pushToTalk_ && pushToTalkDown_ && onPushToTalkInterrupted)
            onPushToTalkInterrupted();
        return;
    }
    if (!change.modifiersHeld && onModifiersReleased) onModifiersReleased();
    if (!pushToTalk_ || change.keyCode != keyCode(*pushToTalk_)) return;
    if (change.down == pushToTalkDown_) return;
    pushToTalkDown_ = change.down;
    if (onPushToTalk) onPushToTalk(change.down, change.time);
}

}  // namespace kessa
