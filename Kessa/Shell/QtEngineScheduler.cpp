#include "Kessa/Shell/QtEngineScheduler.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <thread>

namespace kessa {

namespace {

class BootTimer final : public QObject, public EngineScheduler::Timer {
  public:
    BootTimer(std::chrono::seconds delay, std::function<void()> work)
        : descriptor_(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)), work_(std::move(work)) {
        if (descriptor_ < 0) return;
        itimerspec when{};
        when.it_value.tv_sec = std::max<std::chrono::seconds::rep>(delay.count(), 0);
        // A zero value would disarm the timer: the shortest delay is one nanosecond.
        if (when.it_value.tv_sec == 0) when.it_value.tv_nsec = 1;
        timerfd_settime(descriptor_, 0, &when, nullptr);
        notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            static_cast<void>(::read(descriptor_, &expirations, sizeof expirations));
            notifier_->setEnabled(false);
            if (auto work = std::exchange(work_, {})) work();
        });
    }
    ~BootTimer() override {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    void cancel() override {
        work_ = {};
        if (notifier_) notifier_->setEnabled(false);
    }

  private:
    int descriptor_;
    std::function<void()> work_;
    QSocketNotifier* notifier_ = nullptr;
};

class QtEngineScheduler final : public EngineScheduler {
  public:
    QtEngineScheduler() : context_(new QObject) {}
    ~QtEngineScheduler() override { delete context_; }

    void onMain(std::function<void()> work) override {
        // A call posted after the scheduler is gone is dropped with its context.
        QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
    }

    void inBackground(std::function<void()> work) override { std::thread(std::move(work)).detach(); }

    std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) override {
        return std::make_unique<BootTimer>(delay, std::move(work));
    }

  private:
    QObject* context_;
};

}  // namespace

std::unique_ptr<EngineScheduler> makeQtEngineScheduler() {
    return std::make_unique<QtEngineScheduler>();
}

}  // namespace kessa
