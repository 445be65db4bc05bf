// Which text the user copied shortly before or during a recording, if it is still on the clipboard.
// Every change of the clipboard is noticed with the time it came; the program's own writes are marked
// with noteOwnWrite() and never offered back. Main thread only; one shared watcher for the run.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Kessa/Platform/ClipboardChanges.h"

namespace kessa {

class ClipboardWatcher {
  public:
    using Clock = ClipboardChanges::Clock;
    // How long before a recording's start a copy still counts.
    static constexpr std::chrono::seconds kLookBack{3};

    explicit ClipboardWatcher(ClipboardChanges& clipboard);
    ClipboardWatcher(const ClipboardWatcher&) = delete;
    ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;
    ~ClipboardWatcher();

    // The watcher of the desktop's clipboard.
    static ClipboardWatcher& shared();

    // Notices each change as it comes instead of only when asked; a second call does nothing.
    void start();
    // To be called right after the program wrote the clipboard, before anything else runs.
    void noteOwnWrite();
    // The text copied by someone else at most 3 s before `recordingStartedAt` or since, while it is
    // still what the clipboard holds; nothing otherwise.
    std::optional<std::string> copiedText(Clock::time_point recordingStartedAt);

  private:
    struct Copy {
        std::int64_t count = 0;
        Clock::time_point date;
    };

    void poll();

    ClipboardChanges& clipboard_;
    std::int64_t seenCount_;
    std::optional<Copy> copy_;
    std::optional<int> observer_;
    QObject context_;
};

}  // namespace kessa
