#include "platform/Keys/DesktopApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "support/DesktopSession.h"

namespace kessa::test {
namespace {

class DesktopApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        enterDesktopSession();
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "kessa_keys_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopApplication);

// Events of the sender reach the server before the loop runs.
constexpr std::chrono::milliseconds kKeyGap{40};

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

void settle(std::chrono::milliseconds duration) {
    QTest::qWait(static_cast<int>(duration.count()));
}

void KeySender::down(unsigned keycode) {
    keys_.send(keycode, true);
    settle(kKeyGap);
}

void KeySender::up(unsigned keycode) {
    keys_.send(keycode, false);
    settle(kKeyGap);
}

void KeySender::tap(unsigned keycode) {
    down(keycode);
    up(keycode);
}

}  // namespace kessa::test
