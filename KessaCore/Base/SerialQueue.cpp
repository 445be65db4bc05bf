#include "KessaCore/Base/SerialQueue.h"

#include <pthread.h>

#include <exception>

#include "KessaCore/Base/Log.h"

namespace kessa {

SerialQueue::SerialQueue(std::string name, Execution execution)
    : name_(std::move(name)), execution_(execution) {
    if (execution_ == Execution::immediate) return;
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    worker_ = std::jthread([this, &started](std::stop_token stop) {
        // Thread names hold at most 15 bytes; the end of a queue's name tells it apart.
        std::string threadName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
        pthread_setname_np(pthread_self(), threadName.c_str());
        workerID_ = std::this_thread::get_id();
        started.set_value();
        run(stop);
    });
    ready.wait();
}

SerialQueue::~SerialQueue() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::async(std::function<void()> job) {
    if (execution_ == Execution::immediate) {
        perform(job);
        return;
    }
    enqueue(std::move(job));
}

void SerialQueue::drain() {
    if (execution_ == Execution::immediate || isCurrent()) return;
    sync([] {});
}

void SerialQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
            // Stopping still runs what was submitted before.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        perform(job);
    }
}

void SerialQueue::perform(const std::function<void()>& job) const {
    try {
        job();
    } catch (const std::exception& error) {
        log("Kessa queue " + name_ + " dropped a job that failed: " + error.what());
    } catch (...) {
        log("Kessa queue " + name_ + " dropped a job that failed.");
    }
}

}  // namespace kessa
