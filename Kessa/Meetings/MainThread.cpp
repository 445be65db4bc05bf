#include "Kessa/Meetings/MainThread.h"

#include <QMetaObject>

namespace kessa {

void MainThread::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr) return;
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void MainThread::detach() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
}

void CountingGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void CountingGroup::leave() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) --count_;
        if (count_ == 0) ready.swap(waiting_);
    }
    for (auto& then : ready) main_->post(std::move(then));
}

void CountingGroup::notify(std::function<void()> then) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            waiting_.push_back(std::move(then));
            return;
        }
    }
    main_->post(std::move(then));
}

int CountingGroup::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace kessa
