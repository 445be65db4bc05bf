// The threads the tasks run on. Each is owned here rather than detached: a finished thread is
// joined when the next one starts, and every thread still running is asked to stop and joined
// before the program exits, so no task touches what exit tears down.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace kessa {

class TaskThreads {
  public:
    // Runs work on a new owned thread; `stop` is requested when the program stops its tasks.
    // Throws Error when no thread can be started (or the tasks were stopped).
    static void start(std::shared_ptr<std::stop_source> stop, std::function<void()> work);

    // Asks every running task to stop and waits for each; later starts fail. Runs by itself at
    // exit; the application calls it before leaving main, while what the tasks use still lives.
    static void stopAll();
};

}  // namespace kessa
