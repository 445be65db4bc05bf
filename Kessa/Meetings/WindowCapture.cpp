#include "Kessa/Meetings/WindowCapture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cmath>
#include <limits>

#include "KessaCore/Base/Error.h"

namespace kessa {

struct WindowCapture::Shared {
    mutable std::mutex mutex;  // guards area and window
    std::optional<WindowRect> area;
    std::optional<ClientWindow> window;

    // Main thread only: the object while it lives, and the number of the current pick, so that a
    // callback posted before stop() is dropped.
    WindowCapture* owner = nullptr;
    std::uint64_t session = 0;

    // The stream's thread only.
    std::shared_ptr<const std::vector<std::uint8_t>> previous;
    int previousWidth = 0;
    int previousHeight = 0;
};

namespace {

// A size in pixels from points, rounded half away from zero; none when it is no finite integer.
std::optional<long> pixels(double points, double scale) {
    const double value = std::round(points * scale);
    if (!std::isfinite(value) || std::abs(value) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<long>(value);
}

std::function<std::optional<FramePicture>()> pictureOf(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                       int width, int height) {
    return [bytes = std::move(bytes), width, height]() -> std::optional<FramePicture> {
        return FramePicture{width, height, *bytes};
    };
}

}  // namespace

WindowCapture::WindowCapture(WindowSystem& windows, WindowPicker& picker)
    : windows_(windows), picker_(picker), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

WindowCapture::~WindowCapture() {
    stop();
    shared_->owner = nullptr;
}

std::optional<ClientWindow> WindowCapture::picked() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->window;
}

std::optional<std::string> WindowCapture::appID() const {
    auto window = picked();
    return window ? window->appID : std::nullopt;
}

std::optional<uint32_t> WindowCapture::windowID() const {
    auto window = picked();
    return window ? std::optional<uint32_t>(window->windowID) : std::nullopt;
}

std::optional<int32_t> WindowCapture::pid() const {
    auto window = picked();
    return window ? window->pid : std::nullopt;
}

std::optional<WindowRect> WindowCapture::pageArea() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->area;
}

void WindowCapture::setPageArea(std::optional<WindowRect> area) {
    std::lock_guard lock(shared_->mutex);
    shared_->area = area;
}

void WindowCapture::pick() {
    const auto own = static_cast<int32_t>(::getpid());
    std::vector<ClientWindow> offered;
    for (ClientWindow& window : windows_.clientWindows()) {
        if (window.pid != own) offered.push_back(std::move(window));
    }
    const std::uint64_t session = shared_->session;
    picker_.show(std::move(offered), [shared = shared_, session](std::optional<ClientWindow> window) {
        if (shared->owner == nullptr || shared->session != session) return;
        shared->owner->chosen(std::move(window));
    });
}

void WindowCapture::chosen(std::optional<ClientWindow> window) {
    const std::uint64_t session = shared_->session;
    if (!window) {
        onMain(shared_, session, [](WindowCapture& capture) {
            if (capture.onCancelled) capture.onCancelled();
        });
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->window = window;
    }
    WindowStream::Events events;
    std::weak_ptr<Shared> weak = shared_;
    auto report = onFrame;
    events.onPixels = [weak, report](std::span<const std::uint8_t> bgra, int width, int height,
                                     size_t bytesPerRow, std::uint64_t host) {
        auto shared = weak.lock();
        if (!shared) return;
        std::optional<WindowRect> area;
        {
            std::lock_guard lock(shared->mutex);
            area = shared->area;
        }
        std::optional<Cut> frame =
            cut(bgra, width, height, bytesPerRow, WindowRect{0, 0, double(width), double(height)}, 1.0, area);
        if (!frame) return;
        const TileGrid grid{frame->width, frame->height, kTile};
        std::optional<TileSet> changed;
        if (shared->previous && shared->previousWidth == frame->width &&
            shared->previousHeight == frame->height && shared->previous->size() == frame->bytes.size()) {
            changed =
                grid.changedTiles(frame->bytes, *shared->previous, static_cast<size_t>(frame->width) * 4);
        }
        shared->previous = std::make_shared<const std::vector<std::uint8_t>>(std::move(frame->bytes));
        shared->previousWidth = frame->width;
        shared->previousHeight = frame->height;
        if (report) {
            report({WindowFrame::Kind::pixels, std::move(changed), grid,
                    pictureOf(shared->previous, frame->width, frame->height)},
                   host);
        }
    };
    events.onIdle = [weak, report](std::uint64_t host) {
        auto shared = weak.lock();
        if (!shared || !report) return;
        if (!shared->previous) {
            report(WindowFrame::idle(), host);
            return;
        }
        report({WindowFrame::Kind::pixels, TileSet{},
                TileGrid{shared->previousWidth, shared->previousHeight, kTile},
                pictureOf(shared->previous, shared->previousWidth, shared->previousHeight)},
               host);
    };
    events.onSuspended = [weak, report](std::uint64_t host) {
        auto shared = weak.lock();
        if (!shared) return;
        shared->previous.reset();
        shared->previousWidth = shared->previousHeight = 0;
        if (report) report(WindowFrame::suspended(), host);
    };
    events.onStopped = [weak, session](const std::string& error) {
        if (auto shared = weak.lock()) {
            onMain(shared, session, [error](WindowCapture& capture) {
                if (capture.onStopped) capture.onStopped(error);
            });
        }
    };
    try {
        stream_ = windows_.stream(window->windowID, std::move(events));
    } catch (const Error& error) {
        onMain(shared_, session, [message = std::string(error.what())](WindowCapture& capture) {
            if (capture.onStopped) capture.onStopped(message);
        });
        return;
    }
    onMain(shared_, session, [appID = window->appID](WindowCapture& capture) {
        if (capture.onPicked) capture.onPicked(appID);
    });
}

void WindowCapture::stop() {
    picker_.close();
    ++shared_->session;
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
}

void WindowCapture::onMain(const std::shared_ptr<Shared>& shared, std::uint64_t session,
                           std::function<void(WindowCapture&)> call) {
    auto run = [shared, session, call = std::move(call)] {
        if (shared->owner != nullptr && shared->session == session) call(*shared->owner);
    };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    } else {
        run();
    }
}

std::optional<WindowCapture::Cut> WindowCapture::cut(std::span<const std::uint8_t> buffer, int bufferWidth,
                                                     int bufferHeight, size_t bytesPerRow,
                                                     std::optional<WindowRect> content, double scale,
                                                     std::optional<WindowRect> page) {
    if (bufferWidth <= 0 || bufferHeight <= 0) return std::nullopt;
    const WindowRect shown = content.value_or(WindowRect{});
    const auto contentWidth = pixels(shown.width, scale), contentHeight = pixels(shown.height, scale);
    if (!contentWidth || !contentHeight) return std::nullopt;
    long width = std::clamp<long>(*contentWidth, 1, bufferWidth);
    long height = std::clamp<long>(*contentHeight, 1, bufferHeight);
    long x0 = 0, y0 = 0;
    if (page) {
        const auto left = pixels(page->x, scale), top = pixels(page->y, scale);
        const auto right = pixels(page->maxX(), scale), bottom = pixels(page->maxY(), scale);
        if (!left || !top || !right || !bottom) return std::nullopt;
        x0 = std::max<long>(*left, 0);
        y0 = std::max<long>(*top, 0);
        const long x1 = std::min(*right, width), y1 = std::min(*bottom, height);
        if (x1 - x0 <= 0 || y1 - y0 <= 0) return std::nullopt;
        width = x1 - x0;
        height = y1 - y0;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (bytesPerRow < static_cast<size_t>(x0 + width) * 4 ||
        buffer.size() <
            static_cast<size_t>(y0 + height - 1) * bytesPerRow + static_cast<size_t>(x0) * 4 + rowBytes) {
        return std::nullopt;
    }
    Cut result{static_cast<int>(width), static_cast<int>(height),
               std::vector<std::uint8_t>(rowBytes * height)};
    for (long row = 0; row < height; ++row) {
        const std::uint8_t* from =
            buffer.data() + static_cast<size_t>(y0 + row) * bytesPerRow + static_cast<size_t>(x0) * 4;
        std::copy(from, from + rowBytes, result.bytes.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
    }
    return result;
}

}  // namespace kessa
