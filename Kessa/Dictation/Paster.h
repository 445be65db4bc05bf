// Puts a dictation's text into the field it was meant for: checks the focus, saves the clipboard,
// offers the text, sends the paste keystroke and puts the user's clipboard back once the target has
// fetched the text. Runs on the main thread; the services are borrowed for the call.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Kessa/Dictation/Destination.h"
#include "Kessa/Platform/Clipboard.h"
#include "Kessa/Platform/SyntheticKeys.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class Paster {
  public:
    enum class Result { pasted, notPasted, copied };

    struct Services {
        Clipboard& clipboard;
        SyntheticKeys& keys;
        FrontWindow& frontWindow;
        Accessibility& accessibility;
        // Tells the clipboard watcher that the last clipboard write was ours.
        std::function<void()> noteOwnWrite;
        // The key code that types "v" in the current layout, when the layout has one.
        std::optional<int> vKeyCode;
    };

    // The V key's position when the layout gives none.
    static constexpr int kFallbackVKeyCode = 55;
    // A target that has not fetched the text by then did not paste it.
    static constexpr std::chrono::milliseconds kFetchTimeout{2000};

    // Clears the clipboard, writes the text as plain text and notes the write as ours.
    static void copy(const std::string& text, Clipboard& clipboard,
                     const std::function<void()>& noteOwnWrite);

    // Delivers the text and calls `done` once with the result, on the main thread; with `keep`, only
    // after the user's clipboard is back. `done` may run before deliver returns. The services must
    // outlive the call.
    static void deliver(const std::string& text, const Destination& destination, bool paste,
                        const Settings& settings, const Services& services, std::function<void(Result)> done);
    // The same, and when the keystroke went out but the target never fetched the text, why that was
    // (which key it took as no paste), for the user.
    using Done = std::function<void(Result, const std::optional<std::string>& unfetched)>;
    static void deliver(const std::string& text, const Destination& destination, bool paste,
                        const Settings& settings, const Services& services, Done done);
};

}  // namespace kessa
