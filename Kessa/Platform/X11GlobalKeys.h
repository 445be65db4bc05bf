// Global keys on X11: combinations are passive key grabs on the root window of a connection of our
// own, read on the main thread; key changes come from XInput 2.2 raw events, which watch without
// taking the key from anyone. Key codes are mapped to the keyboard's positions through KeyPositions.
#pragma once

#include <memory>

#include "Kessa/Platform/GlobalKeys.h"

namespace kessa {

class X11GlobalKeys : public GlobalKeys {
  public:
    // A connection to the display of $DISPLAY; nothing (and one log line) when there is none.
    static std::unique_ptr<X11GlobalKeys> open();
    ~X11GlobalKeys() override;

    std::optional<GrabID> grab(std::uint16_t keyCode, KeyModifiers modifiers, Refusal& refusal) override;
    void ungrab(GrabID grab) override;
    bool hasKey(std::uint16_t keyCode) const override;
    void setWatching(bool watching) override;
    // Also follows HotkeyPause::shared() by itself.
    void setPaused(bool paused) override;

    struct Connection;

  private:
    explicit X11GlobalKeys(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> x_;
};

}  // namespace kessa
