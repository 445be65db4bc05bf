#include "Kessa/Dictation/ControllerClock.h"

#include <QTimer>

namespace kessa {
namespace {

// A pending single shot that only runs while its flag is up: cancelling never destroys a timer that is
// firing, even when its own work drops it.
class QtTimer final : public ControllerClock::Timer {
  public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                           [live = live_, work = std::move(work)] {
                               if (!*live) return;
                               *live = false;
                               work();
                           });
    }
    ~QtTimer() override { cancel(); }
    void cancel() override { *live_ = false; }

  private:
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
};

class SystemClock final : public ControllerClock {
  public:
    Clock::time_point now() const override { return Clock::now(); }
    std::unique_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        return std::make_unique<QtTimer>(delay, std::move(work));
    }
};

}  // namespace

ControllerClock& ControllerClock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace kessa
