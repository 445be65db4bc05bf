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
                Paster::Services services, std::string unfetched, Paster::Done done)
        : snapshot_(std::move(snapshot)),
          unfetched_(std::move(unfetched)),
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
            log("A dictation was not pasted: " + unfetched_ + ".");
            return finish(Paster::Result::notPasted, true, unfetched_);
        }
    }

    void finish(Paster::Result result, bool restore, std::optional<std::string> unfetched = std::nullopt) {
        // Restoring changes the clipboard, which calls check() again: finish first.
        finished_ = true;
        services_.clipboard.withdrawSelection();
        if (restore) restoreAndNote(services_.clipboard, snapshot_, services_);
        auto done = std::move(done_);
        deleteLater();
        if (done) done(result, unfetched);
    }

    Clipboard::Snapshot snapshot_;
    std::string unfetched_;
    long countAfterWrite_;
    Paster::Services services_;
    Paster::Done done_;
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
    deliver(text, destination, paste, settings, services,
            [done = std::move(done)](Result result, const std::optional<std::string>&) {
                if (done) done(result);
            });
}

void Paster::deliver(const std::string& text, const Destination& destination, bool paste,
                     const Settings& settings, const Services& services, Done done) {
    Clipboard& clipboard = services.clipboard;
    if (!paste) {
        copy(text, clipboard, services.noteOwnWrite);
        return done(Result::copied, std::nullopt);
    }
    auto notPasted = [&](const std::string& reason) {
        log("A dictation was not pasted: " + reason + ".");
        done(Result::notPasted, std::nullopt);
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
    // xterm binds no key to paste the clipboard (Control+Shift+V arrives as a key), only Shift+Insert
    // for the primary selection: the text is offered there too.
    const bool selection = destination.pastesSelectionOnly();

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
    if (selection) clipboard.offerSelection(QString::fromStdString(text));
    const bool sent = selection ? services.keys.sendSelectionPaste()
                                : services.keys.sendPaste(services.vKeyCode.value_or(kFallbackVKeyCode), terminal);
    QObject::disconnect(listening);
    if (!sent) {
        clipboard.withdrawSelection();
        restoreAndNote(clipboard, snapshot, services);
        return notPasted("the paste keystroke could not be sent");
    }
    if (settings.clipboard == ClipboardBehavior::replace) return done(Result::pasted, std::nullopt);

    const std::string window = destination.windowClass.value_or(destination.bundleID.value_or("the window"));
    const std::string keys = selection ? "Shift+Insert" : terminal ? "Control+Shift+V" : "Control+V";
    const std::string unfetched =
        window + " never fetched the text after " + keys + " (it binds no paste to that key, or was too busy)";
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, settings.clipboardRestoreDelay)));
    new RestoreWait(std::move(snapshot), countAfterWrite, delay, *fetched, services, unfetched, std::move(done));
}

}  // namespace kessa
