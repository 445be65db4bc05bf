// Hands work to the Qt main thread from any thread, for as long as its context object lives, and a
// counter that calls back on the main thread once it has come down to zero.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kessa {

class MainThread {
  public:
    explicit MainThread(QObject* context) : context_(context) {}

    // Runs the job later on the context's thread; dropped once the context is gone.
    void post(std::function<void()> job);
    // Called by the context before it goes: nothing posted afterwards runs.
    void detach();

  private:
    std::mutex mutex_;
    QObject* context_;
};

class CountingGroup {
  public:
    explicit CountingGroup(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

    void enter();
    void leave();
    // `then` runs on the main thread once the count is zero: soon when it is zero now.
    void notify(std::function<void()> then);
    int count() const;

  private:
    std::shared_ptr<MainThread> main_;
    mutable std::mutex mutex_;
    int count_ = 0;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace kessa
