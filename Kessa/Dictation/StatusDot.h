// The small dot beside the tray item's icon that shows where the current dictation is. The tray item
// draws it; the controller only says which state to show.
#pragma once

namespace kessa {

class StatusDot {
  public:
    // The dot's states.
    enum class Status { hidden, loading, recording, processing, done };

    virtual ~StatusDot() = default;

    // Sets the dot. `done` hides itself again after a moment unless another state comes first.
    virtual void show(Status status) = 0;
};

}  // namespace kessa
