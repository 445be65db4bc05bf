// Where the text of a finished dictation goes: pasted into the field it was dictated for, copied when
// there is none, or kept on the card when pasting is off, the window is our own or the focus moved;
// and the card's notes and the log's line that say why.
#include <memory>
#include <string>
#include <vector>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/DictationController.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {
namespace {

using Status = StatusDot::Status;

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

}  // namespace

void DictationController::deliver(const SessionID& session, const PipelineResult& result,
                                  const std::vector<float>& samples, RecordingMeta meta, const Mode& mode,
                                  std::optional<Destination> destination, std::function<void()> end) {
    const std::string text = *result.text;
    const auto& now = settings();
    const bool paste = now.pasteResult ? mode.autoPaste != AutoPaste::off : mode.autoPaste == AutoPaste::on;
    std::vector<std::string> notes;
    auto deliveredAs = [this, session, result, samples, meta, end](Paster::Result delivery,
                                                                   std::vector<std::string> notes) mutable {
        delivered(session, result, samples, std::move(meta), delivery, std::move(notes));
        end();
    };
    if (!destination) {
        Paster::copy(text, services_.clipboard, [this] { services_.clipboardWatcher.noteOwnWrite(); });
        return deliveredAs(Paster::Result::copied, notes);
    }
    if (destination->isKessa()) {
        if (ownWindowText) {
            ownWindowText(text);
            return deliveredAs(Paster::Result::pasted, notes);
        }
        log("A dictation was not pasted: it was for this program's own window.");
        notes.push_back(kOwnWindowNote);
        return deliveredAs(Paster::Result::notPasted, notes);
    }
    std::string inserted = text;
    if (paste && mode.autocapitalize && services_.accessibility)
        inserted = destination->fittedToField(text, *services_.accessibility);
    std::weak_ptr<bool> alive = alive_;
    Paster::deliver(
        inserted, *destination, paste, now, pasterServices(),
        [alive, deliveredAs](Paster::Result delivery, const std::optional<std::string>& unfetched) mutable {
            // The keystroke went out and was not taken: that, not a moved focus, is why.
            std::vector<std::string> why;
            if (unfetched) why.push_back("Not pasted: " + *unfetched + ".");
            if (auto live = alive.lock(); live && *live) deliveredAs(delivery, why);
        });
}

void DictationController::delivered(const SessionID&, const PipelineResult& result,
                                    const std::vector<float>& samples, RecordingMeta meta,
                                    Paster::Result delivery, std::vector<std::string> notes) {
    if (delivery == Paster::Result::copied) {
        notes.push_back(kCopiedNote);
    } else if (delivery == Paster::Result::notPasted && notes.empty()) {
        auto& accessibility = services_.accessibility;
        if (accessibility && accessibility->isTrusted(false)) {
            notes.push_back(kFocusMovedNote);
            auto& reason = meta.outcome.reason;
            reason = reason ? *reason + "; " + kFocusMovedReason : std::string(kFocusMovedReason);
        } else {
            notes.push_back("Not pasted: turn on Accessibility for " + AppIdentity::current().displayName() +
                            " in System Settings, then dictate again.");
            if (accessibility) accessibility->isTrusted(true);
        }
    }
    std::vector<std::string> fromScreen;
    for (const auto& substitution : result.substitutions) {
        if (substitution.source == Substitution::Source::screen)
            fromScreen.push_back(substitution.original + " to " + substitution.replacement);
    }
    if (!fromScreen.empty()) notes.push_back("From the screen: " + join(fromScreen, ", "));

    RecorderState::Result card;
    card.text = result.text.value_or(std::string());
    card.pasted = delivery != Paster::Result::notPasted;
    if (!notes.empty()) card.note = join(notes, " ");
    showResult(card);
    setStatus(Status::done);
    save(meta, samples, card);

    if (!settings().closeAfterTranscription) return;
    if (delivery == Paster::Result::pasted)
        scheduleClose(fromScreen.empty() ? kClosePasted : kClosePastedWithScreen);
    if (delivery == Paster::Result::copied) scheduleClose(kCloseCopied);
}

Paster::Services DictationController::pasterServices() {
    // The layout names keys by their stored positions; the keystroke goes out by X key code.
    std::optional<int> vKeyCode;
    if (auto position = services_.layout.keyCode("v")) {
        if (auto code = xKeyCode(*position)) vKeyCode = *code;
    }
    return Paster::Services{services_.clipboard,
                            services_.syntheticKeys,
                            services_.frontWindow,
                            *services_.accessibility,
                            [&watcher = services_.clipboardWatcher] { watcher.noteOwnWrite(); },
                            vKeyCode};
}

}  // namespace kessa
