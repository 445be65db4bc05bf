// The meeting's window: the user picks it, then its frames come at most once every 2 seconds, cut to
// the page area when one is set, compared tile by tile with the frame before, each with the host
// time of its grab. It reads no text itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/WindowSystem.h"
#include "KessaCore/Meetings/Timeline/TileGrid.h"

namespace kessa {

// One frame's picture: BGRA bytes (alpha 255), rows from the top, width × 4 bytes per row.
struct FramePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// One event of the window stream.
struct WindowFrame {
    enum class Kind { pixels, idle, suspended };

    Kind kind = Kind::idle;
    // pixels: the tiles that differ from the previous frame; none when there is no previous frame
    // of the same size.
    std::optional<TileSet> changed;
    TileGrid grid;  // pixels: the frame's size, tiles of 40
    // pixels: a copy of the frame, made when called; safe to call on any thread, also later.
    std::function<std::optional<FramePicture>()> picture;

    static WindowFrame idle() { return {}; }
    static WindowFrame suspended() { return {Kind::suspended, std::nullopt, {}, {}}; }
};

class WindowCapture {
  public:
    static constexpr int kTile = 40;

    // Callbacks, set before pick(). onPicked, onCancelled and onStopped come on the main thread,
    // onFrame on the stream's thread ("kessa.meeting.window"), one frame at a time.
    std::function<void(std::optional<std::string> appID)> onPicked;
    std::function<void()> onCancelled;
    std::function<void(const WindowFrame&, std::uint64_t host)> onFrame;
    std::function<void(std::optional<std::string> error)> onStopped;

    // Both must outlive this object.
    WindowCapture(WindowSystem& windows, WindowPicker& picker);
    // Stops the stream.
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Offers the client windows, leaving out this program's own; returns at once. A pick starts the
    // stream and then calls onPicked (or onStopped when the stream cannot start). Main thread.
    void pick();
    // Closes the picker and stops the stream; no callback follows from it. Safe at any time, twice.
    // Main thread.
    void stop();

    // The picked window (set when the pick arrives): its id, pid, app id, title and place.
    std::optional<ClientWindow> picked() const;
    std::optional<std::string> appID() const;
    std::optional<uint32_t> windowID() const;
    std::optional<int32_t> pid() const;

    // The part of the window frames are cut to, in pixels from the window's top-left corner; none
    // is the whole window. Any thread.
    std::optional<WindowRect> pageArea() const;
    void setPageArea(std::optional<WindowRect> area);

    // The cut of one buffer: `content` (none: a 1 × 1 frame at the top left) times `scale`, clamped
    // to the buffer, then to `page` when given. None when the area is empty or the buffer too short.
    struct Cut {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;  // width × 4 bytes per row
    };
    static std::optional<Cut> cut(std::span<const std::uint8_t> buffer, int bufferWidth, int bufferHeight,
                                  size_t bytesPerRow, std::optional<WindowRect> content, double scale,
                                  std::optional<WindowRect> page);

  private:
    struct Shared;
    // Runs `call` on the main thread, unless the object is gone or stop() came first.
    static void onMain(const std::shared_ptr<Shared>& shared, std::uint64_t session,
                       std::function<void(WindowCapture&)> call);
    void chosen(std::optional<ClientWindow> window);

    WindowSystem& windows_;
    WindowPicker& picker_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<WindowStream> stream_;
};

}  // namespace kessa
