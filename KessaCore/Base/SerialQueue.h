// A named serial queue: one worker thread runs the submitted jobs one at a time, first in, first
// out. Destroying the queue runs the jobs already submitted, then stops the worker. An immediate
// queue runs each job on the caller's thread at once (for tests and command-line runs).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace kessa {

class SerialQueue {
  public:
    enum class Execution { worker, immediate };

    explicit SerialQueue(std::string name, Execution execution = Execution::worker);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }

    // Runs the job later, after every job submitted before it. A job that throws is logged by the
    // queue's name and the queue goes on.
    void async(std::function<void()> job);

    // Runs the job after every job submitted before it and waits for its result or its error.
    // Called from a job of this same queue, it runs the job at once instead of waiting for itself.
    template <typename Job>
    auto sync(Job job) -> std::invoke_result_t<Job> {
        using Result = std::invoke_result_t<Job>;
        if (execution_ == Execution::immediate || isCurrent()) return job();
        std::packaged_task<Result()> task(std::move(job));
        std::future<Result> result = task.get_future();
        enqueue([&task] { task(); });
        return result.get();
    }

    // Waits until every job submitted so far has run.
    void drain();

    // True on this queue's worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == workerID_; }

  private:
    void enqueue(std::function<void()> job);
    void run(std::stop_token stop);
    void perform(const std::function<void()>& job) const;

    std::string name_;
    Execution execution_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread::id workerID_;
    std::jthread worker_;
};

}  // namespace kessa
