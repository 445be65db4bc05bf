// The desktop's general clipboard as its watcher sees it: a count of its changes (ours included),
// the time of the latest, and its plain text. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kessa {

class ClipboardChanges {
  public:
    using Clock = std::chrono::steady_clock;

    ClipboardChanges() = default;
    ClipboardChanges(const ClipboardChanges&) = delete;
    ClipboardChanges& operator=(const ClipboardChanges&) = delete;
    virtual ~ClipboardChanges() = default;

    // Starts at 0 and goes up by one with every change of the clipboard's owner or content.
    virtual std::int64_t changeCount() const = 0;
    // When the latest change was seen; nothing before the first.
    virtual std::optional<Clock::time_point> lastChange() const = 0;
    // The clipboard's plain text; nothing when it holds none (an image only, or nothing at all).
    // Reading another program's clipboard asks that program, so it is done only when needed.
    virtual std::optional<std::string> plainText() const = 0;

    // Called after each change, once the count has moved, until removed.
    int addObserver(std::function<void()> observer) {
        observers_.emplace_back(++lastObserver_, std::move(observer));
        return lastObserver_;
    }
    void removeObserver(int observer) {
        std::erase_if(observers_, [&](const auto& entry) { return entry.first == observer; });
    }

    // The desktop's clipboard through Qt; needs the application object.
    static ClipboardChanges& system();

  protected:
    void changed() {
        for (const auto& [id, observer] : observers_) observer();
    }

  private:
    std::vector<std::pair<int, std::function<void()>>> observers_;
    int lastObserver_ = 0;
};

}  // namespace kessa
