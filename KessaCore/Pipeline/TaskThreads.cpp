#include "KessaCore/Pipeline/TaskThreads.h"

#include <pthread.h>

#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "KessaCore/Base/Error.h"

namespace kessa {
namespace {

class Registry {
  public:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::stop_source> stop;
        bool finished = false;
    };

    // Never destroyed: a task may still be ending while the statics go.
    static Registry& instance() {
        static Registry* registry = [] {
            created_ = new Registry;
            pthread_atfork([] { created_->lock_.lock(); }, [] { created_->lock_.unlock(); },
                           [] { created_->forgetAfterFork(); });
            std::atexit([] { TaskThreads::stopAll(); });
            return created_;
        }();
        return *registry;
    }

    void start(std::shared_ptr<std::stop_source> stop, std::function<void()> work) {
        std::vector<std::thread> done;
        std::unique_lock guard(lock_);
        takeFinished(done);
        if (stopped_) throw Error("The task could not be started because the program is ending.");
        auto entry = entries_.insert(entries_.end(), Entry{{}, std::move(stop), false});
        try {
            entry->thread = std::thread([this, entry, work = std::move(work)] {
                work();
                std::lock_guard ended(lock_);
                entry->finished = true;
            });
        } catch (const std::system_error&) {
            entries_.erase(entry);
            throw Error("The task could not be started: the system allows no more threads.");
        }
        guard.unlock();
        for (auto& thread : done) thread.join();
    }

    void stopAll() {
        std::list<Entry> running;
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
            running.swap(entries_);
        }
        for (auto& entry : running) entry.stop->request_stop();
        for (auto& entry : running) {
            // A task that ends the program itself cannot wait for its own end.
            if (entry.thread.get_id() == std::this_thread::get_id())
                entry.thread.detach();
            else
                entry.thread.join();
        }
    }

  private:
    // Under the lock: moves out the threads whose work has ended, to be joined outside it.
    void takeFinished(std::vector<std::thread>& done) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->finished) {
                done.push_back(std::move(it->thread));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A forked child has none of its parent's threads: forget them without joining.
    void forgetAfterFork() {
        for (auto& entry : entries_) entry.thread.detach();
        entries_.clear();
        lock_.unlock();
    }

    static inline Registry* created_ = nullptr;
    std::mutex lock_;
    std::list<Entry> entries_;
    bool stopped_ = false;
};

}  // namespace

void TaskThreads::start(std::shared_ptr<std::stop_source> stop, std::function<void()> work) {
    Registry::instance().start(std::move(stop), std::move(work));
}

void TaskThreads::stopAll() {
    Registry::instance().stopAll();
}

}  // namespace kessa
