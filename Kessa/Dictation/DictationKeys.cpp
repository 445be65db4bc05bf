// The keys and buttons that drive a dictation: the toggle, Escape and cancel with its confirmation,
// push-to-talk and the quick release that latches it, the global key actions and the mode switcher.
#include "Kessa/Dictation/DictationController.h"

namespace kessa {
namespace {

using Kind = RecorderState::Phase::Kind;
using Phase = RecorderState::Phase;

}  // namespace

void DictationController::toggle() {
    switch (state_.phase().kind) {
        case Kind::recording:
        case Kind::confirmingCancel:
            return stop();
        case Kind::processing:
            return;
        default:
            return start(true, std::nullopt);
    }
}

void DictationController::escape() {
    switch (state_.phase().kind) {
        case Kind::recording:
            return cancel();
        case Kind::confirmingCancel:
            return discard(true);
        case Kind::noVoice:
        case Kind::result:
            return close();
        default:
            return;
    }
}

void DictationController::cancel() {
    const auto kind = state_.phase().kind;
    if (kind == Kind::recording && services_.clock.now() - recordingStarted_ > kConfirmCancelAfter) {
        state_.setPhase(Phase::confirmingCancel());
        return;
    }
    if (kind == Kind::recording || kind == Kind::confirmingCancel) discard(true);
}

void DictationController::resume() {
    if (state_.phase().kind == Kind::confirmingCancel) state_.setPhase(Phase::recording());
}

void DictationController::pushToTalk(bool down, std::optional<GlobalKeys::KeyTime> at) {
    const auto kind = state_.phase().kind;
    if (down) {
        if (kind == Kind::recording || kind == Kind::confirmingCancel) {
            if (latched_) stop();
            return;
        }
        if (kind == Kind::processing) return;
        start(false, std::nullopt);
        pushToTalkPressed_ = Press{services_.clock.now(), at};
        return;
    }
    if (!pushToTalkPressed_) return;
    const Press pressed = *pushToTalkPressed_;
    pushToTalkPressed_.reset();
    const auto held =
        at && pressed.at
            ? GlobalKeys::between(*pressed.at, *at)
            : std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock.now() - pressed.handled);
    if (held < kLatchWithin) {
        latched_ = true;
    } else if (kind == Kind::recording) {
        stop();
    }
}

void DictationController::pushToTalkInterrupted() {
    if (!pushToTalkPressed_ || state_.phase().kind != Kind::recording) return;
    pushToTalkPressed_.reset();
    discard(false);
}

void DictationController::handle(HotkeyMonitor::Action action) {
    using ActionKind = HotkeyMonitor::Action::Kind;
    switch (action.kind()) {
        case ActionKind::switcherPick:
            return switcher_.pick(action.index());
        case ActionKind::startMode: {
            const int index = action.index();
            if (index < 0 || index >= static_cast<int>(modes().size())) return;
            const Mode mode = modes()[static_cast<std::size_t>(index)];
            if (isRecording()) {
                modeChosenByOwner_ = true;
                return useForThisDictation(mode);
            }
            selectMode(mode.key);
            return start(true, mode);
        }
        case ActionKind::toggleRecording:
            return toggle();
        case ActionKind::cancelRecording:
            return escape();
        case ActionKind::changeMode:
            if (switcher_.isOpen()) return switcher_.move(1);
            return openSwitcher(true);
        case ActionKind::switcherUp:
            return switcher_.move(-1);
        case ActionKind::switcherDown:
            return switcher_.move(1);
        case ActionKind::switcherSelect:
            return switcher_.pick();
        case ActionKind::switcherBack:
            return switcher_.close();
    }
}

void DictationController::openSwitcher(bool held) {
    const std::string key = isRecording() && mode_ ? mode_->key : settings().activeModeKey;
    hotkeys_.setCancelEnabled(false, std::nullopt);
    KeyModifiers modifiers;
    if (const auto& changeMode = settings().shortcuts.changeMode; held && changeMode && changeMode->asKey())
        modifiers = changeMode->asKey()->modifiers;
    hotkeys_.setSwitcherKeysEnabled(true, modifiers);
    switcher_.open(modes(), key, held);
}

void DictationController::pickMode(const Mode& mode) {
    const Mode picked = mode;
    selectMode(picked.key);
    if (!isRecording()) return;
    modeChosenByOwner_ = true;
    useForThisDictation(picked);
}

void DictationController::switcherClosed() {
    hotkeys_.setSwitcherKeysEnabled(false, KeyModifiers());
    const auto kind = state_.phase().kind;
    if (kind != Kind::idle && kind != Kind::processing) setCancelEnabled(true);
}

void DictationController::setCancelEnabled(bool enabled) {
    hotkeys_.setCancelEnabled(enabled, enabled ? settings().shortcuts.cancelRecording : std::nullopt);
}

}  // namespace kessa
