// A clipboard without a desktop, for the tests of its watchers: the test writes text or an image
// with the time the change is seen.
#pragma once

#include "Kessa/Platform/ClipboardChanges.h"

namespace kessa {

class FakeClipboardChanges : public ClipboardChanges {
  public:
    std::int64_t changeCount() const override { return count_; }
    std::optional<Clock::time_point> lastChange() const override { return lastChange_; }
    std::optional<std::string> plainText() const override {
        ++textReads;
        return text_;
    }

    // Another program (or ours) puts text, or something without text, on the clipboard.
    void write(std::optional<std::string> text, Clock::time_point seen = Clock::now()) {
        text_ = std::move(text);
        ++count_;
        lastChange_ = seen;
        changed();
    }

    mutable int textReads = 0;

  private:
    std::int64_t count_ = 0;
    std::optional<Clock::time_point> lastChange_;
    std::optional<std::string> text_;
};

}  // namespace kessa
