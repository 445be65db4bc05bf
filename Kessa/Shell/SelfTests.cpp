#include "Kessa/Shell/SelfTests.h"

#include <QUrl>
#include <chrono>
#include <thread>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Dictation/ContextCollector.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Model/KeyPositions.h"
#include "KessaCore/Model/Mode.h"

namespace kessa::selftest {

namespace {

std::string urlHost(const std::optional<std::string>& url) {
    if (!url) return "-";
    const QUrl address(QString::fromStdString(*url), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) return "-";
    return address.host().toStdString();
}

void printLine(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

const char* name(Paster::Result result) {
    switch (result) {
        case Paster::Result::pasted:
            return "pasted";
        case Paster::Result::notPasted:
            return "notPasted";
        case Paster::Result::copied:
            return "copied";
    }
    return "?";
}

}  // namespace

std::string contextReport(const DictationContext& context, long long milliseconds) {
    const std::string app = context.app ? context.app->name : context.appName.value_or("?");
    const std::string category = context.app ? context.app->category : "-";
    std::string report = "app=" + app + " category=" + category + " url-host=" + urlHost(context.url) + "\n";
    report +=
        "field=[" + context.focusedField.value_or("-") + "] field-text-chars=" +
        std::to_string(context.focusedFieldText ? unicode::characterCount(*context.focusedFieldText) : 0) +
        "\n";
    report += "screen-words=" + std::to_string(context.screenWords.size()) +
              " selected=" + (context.selectedText ? "true" : "false") +
              " ms=" + std::to_string(milliseconds);
    return report;
}

std::string pasteReport(bool trusted, const Destination& destination, Paster::Result result) {
    return std::string("trusted=") + (trusted ? "true" : "false") +
           " front=" + destination.bundleID.value_or("?") +
           " field=" + (destination.element ? "true" : "false") +
           " window=" + (destination.window ? "true" : "false") + " result=" + name(result);
}

int context(const Desktop& desktop, std::FILE* out) {
    std::optional<Destination> destination = Destination::front(desktop.frontWindow);
    if (!destination) {
        printLine(out, "no front app");
        return 1;
    }
    destination->resolveFocus(*desktop.accessibility);
    const auto started = std::chrono::steady_clock::now();
    ContextCollector collector(destination, {.screen = true, .selection = true, .url = true}, std::nullopt,
                               desktop.accessibility);
    static_cast<void>(collector.url());  // waits for the whole reading
    const DictationContext read = collector.context(Mode::defaults().at(2));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    printLine(out, contextReport(read, took.count()));
    return 0;
}

void paste(const Desktop& desktop, const std::string& text, double delaySeconds, std::FILE* out,
           std::function<void(int)> done) {
    std::optional<Destination> destination = Destination::front(desktop.frontWindow);
    if (!destination) {
        printLine(out, "no front app");
        done(1);
        return;
    }
    destination->resolveFocus(*desktop.accessibility);
    if (delaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));

    std::optional<int> vKey;
    if (const auto virtualCode = KeyboardLayout::current().keyCode("v"))
        if (const auto code = xKeyCode(*virtualCode)) vKey = *code;
    const Paster::Services services{desktop.clipboard,
                                    desktop.keys,
                                    desktop.frontWindow,
                                    *desktop.accessibility,
                                    [] { ClipboardWatcher::shared().noteOwnWrite(); },
                                    vKey};
    const auto accessibility = desktop.accessibility;
    Paster::deliver(
        text, *destination, true, Settings(), services,
        [accessibility, target = *destination, out, done = std::move(done)](Paster::Result result) {
            printLine(out, pasteReport(accessibility->isTrusted(false), target, result));
            done(0);
        });
}

std::string browserReport(const std::string& appID, const std::optional<BrowserTab::Shown>& shown,
                          long long milliseconds) {
    std::string page = "-";
    if (shown) {
        const auto whole = [](double value) { return std::to_string(static_cast<long long>(value)); };
        page = "(" + whole(shown->page.x) + ", " + whole(shown->page.y) + ", " + whole(shown->page.width) + ", " +
               whole(shown->page.height) + ")";
    }
    return appID + ": meeting=" + (shown && shown->meeting() ? "true" : "false") +
           " service=" + (shown && shown->service ? *shown->service : "-") + " page=" + page +
           " ms=" + std::to_string(milliseconds);
}

int browser(std::uint32_t windowID, WindowSystem& windows, WebTree& tree, AppNames& names, std::FILE* out) {
    const std::optional<ClientWindow> window = windows.window(windowID);
    if (!window || !window->pid || !window->appID) {
        printLine(out, "no such window");
        return 1;
    }
    BrowserTab tab(*window, tree, names);
    if (const auto refusal = tab.prepare()) {
        printLine(out, "refused: " + *refusal);
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const std::optional<BrowserTab::Shown> shown = tab.check();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        printLine(out, browserReport(*window->appID, shown, took.count()));
    }
    return 0;
}

}  // namespace kessa::selftest
