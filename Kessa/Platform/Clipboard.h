// The desktop's general clipboard as its watchers see it: a count of its changes (ours included),
// the time of the latest, and its plain text. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

class Clipboard {
public:
    using Clock = std::chrono::steady_clock;

    Clipboard() = default;
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    virtual ~Clipboard() = default;

    // Starts at 0 and goes up by one with every change of the clipboard's owner or content.
    virtual std::int64_t changeCount() const = 0;
    // When the latest change was seen; nothing before the first.
    virtual std::optional<Clock::time_point> lastChange() const = 0;
    // The clipboard's plain text; nothing when it holds none (an image only, or nothing at all).
    // Reading another program's clipboard asks that program, so it is done only when needed.
    virtual std::optional<std::string> plainText() const = 0;

    // Called after each change, once the count has moved.
    void addObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    // The desktop's clipboard through Qt; needs the application object.
    static Clipboard& system();

protected:
    void changed() {
        for (const auto& observer : observers_) observer();
    }

private:
    std::vector<std::function<void()>> observers_;
};

}  // namespace kessa
