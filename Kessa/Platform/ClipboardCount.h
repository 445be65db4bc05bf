// The one count of the general clipboard's changes in this process: every QClipboard::changed of the
// clipboard (not of the selection) moves it by one and is dated when it comes. The watcher and the
// paster both read it, so they agree on what counts as a change. Main thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>

class QClipboard;

namespace kessa {

class ClipboardCount : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;

    // The count of the application's clipboard, started on first use; it lives as long as that
    // clipboard. Needs the application object.
    static ClipboardCount& shared();

    std::int64_t count() const { return count_; }
    // When the latest change was seen; nothing before the first.
    std::optional<Clock::time_point> lastChange() const { return lastChange_; }

  signals:
    // After the count moved.
    void changed();

  private:
    explicit ClipboardCount(QClipboard& clipboard);

    std::int64_t count_ = 0;
    std::optional<Clock::time_point> lastChange_;
};

}  // namespace kessa
