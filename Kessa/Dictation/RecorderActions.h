// The callbacks through which the recorder overlay asks the dictation controller for something. Built
// once by the controller and handed to the views unchanged; an unset callback does nothing.
#pragma once

#include <functional>
#include <string>

namespace kessa {

struct RecorderActions {
    std::function<void()> stop{};
    std::function<void()> cancel{};
    std::function<void()> resume{};
    std::function<void()> close{};
    std::function<void(const std::string& text)> copy{};
    std::function<void()> toggleSize{};
    std::function<void()> start{};
    std::function<void()> switchMode{};
    std::function<void()> openSettings{};
    std::function<void()> openHistory{};
};

// Calls the callback when it is set.
template <typename Callback, typename... Arguments>
void callIfSet(const Callback& callback, Arguments&&... arguments) {
    if (callback) callback(std::forward<Arguments>(arguments)...);
}

}  // namespace kessa
