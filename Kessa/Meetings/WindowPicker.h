// The choice of one window to record: a dialog of ours, since X11 has no picker of the system's.
// Tests use FakeWindowPicker, which picks a window by its id.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

class WindowPicker {
  public:
    // The picked window, or none when the user cancelled.
    using Done = std::function<void(std::optional<ClientWindow>)>;

    virtual ~WindowPicker() = default;
    // Offers the windows; returns at once. `done` comes once on the main thread, unless close() is
    // called first.
    virtual void show(std::vector<ClientWindow> windows, Done done) = 0;
    // Closes the picker without calling `done`. Safe when it is not shown.
    virtual void close() = 0;
};

class AppNames;

// A small Qt dialog listing each window's title and application name (from `names` when given, else
// the app id), one choice. `names` must outlive the picker.
std::unique_ptr<WindowPicker> makeWindowPickerDialog(AppNames* names = nullptr);

class FakeWindowPicker final : public WindowPicker {
  public:
    std::vector<ClientWindow> offered;  // the windows of the last show()
    int shown = 0;
    int closed = 0;

    void show(std::vector<ClientWindow> windows, Done done) override {
        offered = std::move(windows);
        done_ = std::move(done);
        ++shown;
    }
    void close() override {
        if (done_) ++closed;
        done_ = nullptr;
    }
    bool isOpen() const { return static_cast<bool>(done_); }

    // Picks the offered window with this id (none when it is not offered); false when not open.
    bool pick(uint32_t windowID) {
        if (!done_) return false;
        Done done = std::move(done_);
        done_ = nullptr;
        for (const ClientWindow& window : offered) {
            if (window.windowID == windowID) {
                done(window);
                return true;
            }
        }
        done(std::nullopt);
        return true;
    }
    bool cancel() {
        if (!done_) return false;
        Done done = std::move(done_);
        done_ = nullptr;
        done(std::nullopt);
        return true;
    }

  private:
    Done done_;
};

}  // namespace kessa
