#include "Kessa/Dictation/Paster.h"

#include <QTimer>
#include <memory>

#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

using Clock = std::chrono::steady_clock;

void restoreAndNote(Clipboard& clipboard, const Clipboard::Snapshot& snapshot,
                    const Paster::Services& services) {
    clipboard.restore(snapshot);
    if (services.noteOwnWrite) services.noteOwnWrite();
}

// The wait after the keystroke. On X11 the target fetches the text from us only after it has the
// keystroke, so the old content comes back after that first fetch and never before the restore delay.
// Nobody fetching within the fetch timeout means nothing was pasted.
class RestoreWait final : public QObject {
  public:
    RestoreWait(Clipboard::Snapshot snapshot, long countAfterWrite, Clock::duration delay, bool fetched,
                Paster::Services services, std::function<void(Paster::Result)> done)
        : snapshot_(std::move(snapshot)),
          countAfterWrite_(countAfterWrite),
          services_(std::move(services)),
          done_(std::move(done)),
          fetched_(fetched) {
        const auto keystroke = Clock::now();
        restoreAt_ = keystroke + delay;
        giveUpAt_ = std::max(restoreAt_, keystroke + Clock::duration(Paster::kFetchTimeout));
        connect(&services_.clipboard, &Clipboard::offeredTextFetched, this, [this] {
            fetched_ = true;
            // Answer the request first; decide once it has gone out.
            QTimer::singleShot(0, this, [this] { check(); });
        });
        connect(&services_.clipboard, &Clipboard::changed, this, [this] { check(); });
        schedule(restoreAt_);
        schedule(giveUpAt_);
    }

  private:
    void schedule(Clock::time_point at) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
        // Precise: a coarse timer may fire early and miss the moment it was set for.
        QTimer::singleShot(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)),
                           Qt::PreciseTimer, this, [this] { check(); });
    }

    void check() {
        if (finished_) return;
        const auto now = Clock::now();
        if (now < restoreAt_) return;
        if (services_.clipboard.changeCount() != countAfterWrite_)
            return finish(Paster::Result::pasted, false);
        if (fetched_) return finish(Paster::Result::pasted, true);
        if (now >= giveUpAt_) {
            log("A dictation was not pasted: the window in front never fetched the text.");
            return finish(Paster::Result::notPasted, true);
        }
    }

    void finish(Paster::Result result, bool restore) {
        // Restoring changes the clipboard, which calls check() again: finish first.
        finished_ = true;
        if (restore) restoreAndNote(services_.clipboard, snapshot_, services_);
        auto done = std::move(done_);
        deleteLater();
        if (done) done(result);
    }

    Clipboard::Snapshot snapshot_;
    long countAfterWrite_;
    Paster::Services services_;
    std::function<void(Paster::Result)> done_;
    Clock::time_point restoreAt_;
    Clock::time_point giveUpAt_;
    bool fetched_;
    bool finished_ = false;
};

}  // namespace

void Paster::copy(const std::string& text, Clipboard& clipboard, const std::function<void()>& noteOwnWrite) {
    clipboard.writeText(QString::fromStdString(text));
    if (noteOwnWrite) noteOwnWrite();
}

void Paster::deliver(const std::string& text, const Destination& destination, bool paste,
                     const Settings& settings, const Services& services, std::function<void(Result)> done) {
    Clipboard& clipboard = services.clipboard;
    if (!paste) {
        copy(text, clipboard, services.noteOwnWrite);
        return done(Result::copied);
    }
    auto notPasted = [&](const std::string& reason) {
        log("A dictation was not pasted: " + reason + ".");
        done(Result::notPasted);
    };
    auto focusLost = [&] { return destination.focusLost(services.frontWindow, services.accessibility); };
    if (auto lost = focusLost()) return notPasted(*lost);

    // Another application copying at this moment moves the count; two tries, then give up.
    long remembered = -1;
    Clipboard::Snapshot snapshot;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const long count = clipboard.changeCount();
        if (count == remembered) break;
        remembered = count;
        snapshot = clipboard.snapshot();
    }
    const char* const kBusyClipboard = "the clipboard changed while it was saved";
    if (clipboard.changeCount() != remembered) return notPasted(kBusyClipboard);
    if (auto lost = focusLost()) return notPasted(*lost);
    if (clipboard.changeCount() != remembered) return notPasted(kBusyClipboard);
    // A keystroke that cannot be sent is known before anything is written.
    if (!services.keys.canSend()) return notPasted("no keystroke can be sent on this display");
    const bool terminal = destination.isTerminal(services.accessibility);

    copy(text, clipboard, services.noteOwnWrite);
    const long countAfterWrite = clipboard.changeCount();
    if (!clipboard.holdsOfferedText()) {
        restoreAndNote(clipboard, snapshot, services);
        return notPasted("another application kept the clipboard");
    }
    // A fetch can only follow the keystroke; listen from the moment it goes out.
    auto fetched = std::make_shared<bool>(false);
    const auto listening =
        QObject::connect(&clipboard, &Clipboard::offeredTextFetched, [fetched] { *fetched = true; });
    const bool sent = services.keys.sendPaste(services.vKeyCode.value_or(kFallbackVKeyCode), terminal);
    QObject::disconnect(listening);
    if (!sent) {
        restoreAndNote(clipboard, snapshot, services);
        return notPasted("the paste keystroke could not be sent");
    }
    if (settings.clipboard == ClipboardBehavior::replace) return done(Result::pasted);

    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, settings.clipboardRestoreDelay)));
    new RestoreWait(std::move(snapshot), countAfterWrite, delay, *fetched, services, std::move(done));
}

}  // namespace kessa
