// The command line's self-tests of the desktop services: what the context reader sees of the front
// window, and a paste into it. They print one-line reports on standard output and run on the main
// thread of a QApplication.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Kessa/Dictation/Paster.h"
#include "Kessa/Meetings/BrowserTab.h"
#include "Kessa/Platform/Accessibility.h"
#include "Kessa/Platform/Clipboard.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/SyntheticKeys.h"
#include "KessaCore/Pipeline/DictationContext.h"

namespace kessa::selftest {

// The desktop services the self-tests use, borrowed for the call.
struct Desktop {
    FrontWindow& frontWindow;
    std::shared_ptr<Accessibility> accessibility;
    Clipboard& clipboard;
    SyntheticKeys& keys;
};

// "app=… category=… url-host=…", "field=[…] field-text-chars=…", "screen-words=… selected=… ms=…".
std::string contextReport(const DictationContext& context, long long milliseconds);

// "trusted=… front=… field=… window=… result=…".
std::string pasteReport(bool trusted, const Destination& destination, Paster::Result result);

// Reads the front window as a dictation in the "super" mode would. 0, or 1 with no front application.
int context(const Desktop& desktop, std::FILE* out);

// Pastes `text` into the front window's focused field after `delaySeconds`; `done` gets the exit
// code once the delivery has ended, on the main thread.
void paste(const Desktop& desktop, const std::string& text, double delaySeconds, std::FILE* out,
           std::function<void(int)> done);

// "<app id>: meeting=… service=… page=(x, y, w, h) ms=…".
std::string browserReport(const std::string& appID, const std::optional<BrowserTab::Shown>& shown,
                          long long milliseconds);

// Checks three times whether the window's front tab shows a meeting. 0, or 1 when the window or its
// application is not known; a refusal to read the tab is reported and gives 0.
int browser(std::uint32_t windowID, WindowSystem& windows, WebTree& tree, AppNames& names, std::FILE* out);

}  // namespace kessa::selftest
