// Global keys without a desktop, for the tests of what sits above them: records every grab, refuses
// the combinations it is told to, and lets the test press grabs and change keys.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "Kessa/Platform/GlobalKeys.h"

namespace kessa {

class FakeGlobalKeys : public GlobalKeys {
  public:
    struct Grab {
        std::uint16_t keyCode = 0;
        KeyModifiers modifiers;
        bool operator==(const Grab&) const = default;
    };

    std::optional<GrabID> grab(std::uint16_t keyCode, KeyModifiers modifiers, Refusal& refusal) override;
    void ungrab(GrabID grab) override {
        grabs_.erase(grab);
        heldElsewhere_.erase(grab);
    }
    bool hasKey(std::uint16_t keyCode) const override;
    void setWatching(bool watching) override { watching_ = watching; }
    // Paused grabs cannot be pressed and paused changes are not reported. As on X, a grab made while
    // paused is checked when the pause ends, and a refused one is reported held elsewhere then.
    void setPaused(bool paused) override;
    bool paused() const { return paused_; }

    // Combinations another program holds: grabbing them fails with "X error 10", held elsewhere.
    void refuse(Grab grab) { refused_.insert({grab.keyCode, grab.modifiers.rawValue}); }
    // The other program lets go of a combination.
    void release(Grab grab) { refused_.erase({grab.keyCode, grab.modifiers.rawValue}); }

    // Presses the live grab of that combination; false when there is none.
    bool press(Grab grab);
    // Reports a key change when watching; false when not watching.
    bool change(const Change& change);

    const std::map<GrabID, Grab>& grabs() const { return grabs_; }
    bool watching() const { return watching_; }

  private:
    std::map<GrabID, Grab> grabs_;
    std::set<GrabID> heldElsewhere_;
    std::set<std::pair<std::uint16_t, std::int64_t>> refused_;
    GrabID next_ = 1;
    bool watching_ = false;
    bool paused_ = false;
};

}  // namespace kessa
