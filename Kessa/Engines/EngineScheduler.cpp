#include "Kessa/Engines/EngineScheduler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kessa {

namespace {

std::int64_t bootTimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class ThreadedEngineScheduler final : public EngineScheduler {
  public:
    ThreadedEngineScheduler()
        : timerFd_(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)), wakeFd_(eventfd(0, EFD_CLOEXEC)) {
        mainThread_ = std::thread([this] { runMain(); });
        timerThread_ = std::thread([this] { runTimers(); });
    }

    ~ThreadedEngineScheduler() override {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        wake();
        mainThread_.join();
        timerThread_.join();
        ::close(timerFd_);
        ::close(wakeFd_);
    }

    void onMain(std::function<void()> work) override {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(work));
        }
        ready_.notify_one();
    }

    void inBackground(std::function<void()> work) override { std::thread(std::move(work)).detach(); }

    std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard guard(lock_);
            timers_.push_back({bootTimeNanoseconds() + std::chrono::nanoseconds(delay).count(), cancelled,
                               std::move(work)});
        }
        wake();
        return std::make_unique<Handle>(cancelled);
    }

  private:
    struct Entry {
        std::int64_t deadline;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> work;
    };
    class Handle final : public Timer {
      public:
        explicit Handle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
        void cancel() override { cancelled_->store(true); }

      private:
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }

    void runMain() {
        std::unique_lock guard(lock_);
        while (true) {
            ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            work();
            guard.lock();
        }
    }

    void runTimers() {
        while (true) {
            std::int64_t earliest = 0;
            {
                std::lock_guard guard(lock_);
                if (stopping_) return;
                const std::int64_t now = bootTimeNanoseconds();
                std::vector<Entry> kept;
                for (auto& entry : timers_) {
                    if (entry.cancelled->load()) continue;
                    if (entry.deadline <= now) {
                        queue_.push_back([cancelled = entry.cancelled, work = std::move(entry.work)] {
                            if (!cancelled->load()) work();
                        });
                        ready_.notify_one();
                        continue;
                    }
                    if (earliest == 0 || entry.deadline < earliest) earliest = entry.deadline;
                    kept.push_back(std::move(entry));
                }
                timers_ = std::move(kept);
            }
            itimerspec when{};
            when.it_value.tv_sec = earliest / 1'000'000'000;
            when.it_value.tv_nsec = earliest % 1'000'000'000;
            timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);  // zero disarms it
            pollfd waits[2] = {{timerFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) continue;
            std::uint64_t count = 0;
            if (waits[0].revents & POLLIN) [[maybe_unused]]
                auto r = ::read(timerFd_, &count, sizeof count);
            if (waits[1].revents & POLLIN) [[maybe_unused]]
                auto r = ::read(wakeFd_, &count, sizeof count);
        }
    }

    const int timerFd_;
    const int wakeFd_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<Entry> timers_;
    bool stopping_ = false;
    std::thread mainThread_;
    std::thread timerThread_;
};

}  // namespace

std::unique_ptr<EngineScheduler> makeThreadedEngineScheduler() {
    return std::make_unique<ThreadedEngineScheduler>();
}

}  // namespace kessa
