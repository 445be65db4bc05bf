#include "Kessa/Shell/QtEngineScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace kessa {

namespace {

class QtTimer : public EngineScheduler::Timer {
  public:
    QtTimer(std::chrono::seconds delay, std::function<void()> work) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [work = std::move(work)] { work(); });
        timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
    }
    ~QtTimer() override { cancel(); }
    void cancel() override {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
        timer_ = nullptr;
    }

  private:
    QPointer<QTimer> timer_;
};

class QtEngineScheduler : public EngineScheduler {
  public:
    void onMain(std::function<void()> work) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
    void inBackground(std::function<void()> work) override {
        QThreadPool::globalInstance()->start(std::move(work));
    }
    std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) override {
        return std::make_unique<QtTimer>(delay, std::move(work));
    }
};

}  // namespace

std::unique_ptr<EngineScheduler> makeQtEngineScheduler() {
    return std::make_unique<QtEngineScheduler>();
}

}  // namespace kessa
