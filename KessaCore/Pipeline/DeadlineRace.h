// A task already running on its own thread, and a wait for its value bounded by a duration.
// The loser of the race is dropped: a late value is ignored and the task is asked to stop.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

#include "KessaCore/Pipeline/TaskThreads.h"

namespace kessa {

template <typename T>
class Task {
public:
    // Runs work(stop_token) on a new thread of TaskThreads; the thread owns what it needs, so
    // dropping the Task never blocks. A thread that cannot start makes value() throw that Error.
    template <typename Work>
    static Task run(Work work) {
        auto stop = std::make_shared<std::stop_source>();
        auto promise = std::make_shared<std::promise<T>>();
        Task task(promise->get_future().share(), stop);
        try {
            TaskThreads::start(stop, [promise, stop, work = std::move(work)]() mutable {
                try {
                    promise->set_value(work(stop->get_token()));
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            });
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        return task;
    }

    void cancel() const { stop_->request_stop(); }
    bool isCancelled() const { return stop_->stop_requested(); }
    // Waits for the value (rethrows what the work threw).
    T value() const { return future_.get(); }
    bool waitFor(std::chrono::nanoseconds duration) const {
        return future_.wait_for(duration) == std::future_status::ready;
    }

private:
    Task(std::shared_future<T> future, std::shared_ptr<std::stop_source> stop)
        : future_(std::move(future)), stop_(std::move(stop)) {}

    std::shared_future<T> future_;
    std::shared_ptr<std::stop_source> stop_;
};

// The task's value if it comes within the duration (on the monotonic clock); otherwise nothing,
// and the task is cancelled. A duration of zero or less cancels at once.
template <typename T>
std::optional<T> valueOf(const Task<T>& task, std::chrono::nanoseconds within) {
    if (within <= std::chrono::nanoseconds::zero()) {
        task.cancel();
        return std::nullopt;
    }
    if (task.waitFor(within)) return task.value();
    task.cancel();
    return std::nullopt;
}

}  // namespace kessa
