#include "Kessa/Meetings/SoundReturn.h"

#include <QTimer>
#include <algorithm>

#include "Kessa/Platform/SoundServer.h"

namespace kessa {

SoundReturn::SoundReturn(Reachable reachable, std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : reachable_(std::move(reachable)), first_(first), longest_(std::max(first, longest)),
      timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { look(); });
}

SoundReturn::~SoundReturn() = default;

void SoundReturn::await(std::function<void()> back) {
    back_ = std::move(back);
    if (timer_->isActive()) return;
    wait_ = first_;
    timer_->start(wait_);
}

void SoundReturn::cancel() {
    timer_->stop();
    back_ = nullptr;
}

bool SoundReturn::waiting() const {
    return timer_->isActive();
}

void SoundReturn::look() {
    if (!reachable_ || !reachable_()) {
        wait_ = std::min(longest_, wait_ + wait_ / 2);
        timer_->start(wait_);
        return;
    }
    // Taken first: the call may wait again.
    auto back = std::move(back_);
    back_ = nullptr;
    if (back) back();
}

bool SoundReturn::reachable(SoundServer& server) {
    try {
        server.sources();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kessa
