// X error traps on two threads at once, as the window stream and the main thread hold them.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "Kessa/Platform/X11Errors.h"
#include "support/DesktopSession.h"

namespace kessa {
namespace {

TEST(X11ErrorTrap, ATrapEndingOnOneThreadLeavesAnotherThreadsTrapWorking) {
    test::enterDesktopSession();
    auto first = x11::openDisplay();
    auto second = x11::openDisplay();
    ASSERT_TRUE(first && second);
    std::promise<void> opened, closed;
    std::future<void> closedLater = closed.get_future();
    int code = 0;
    // This thread's trap is made first and ends first, while the other thread's is still alive.
    auto trap = std::make_unique<x11::ErrorTrap>(first.get());
    std::thread other([&] {
        x11::ErrorTrap own(second.get());
        opened.set_value();
        closedLater.wait();
        // A window that does not exist: BadWindow.
        XMapWindow(second.get(), 0x7ffffff0);
        code = own.firstError();
    });
    opened.get_future().wait();
    trap.reset();
    closed.set_value();
    other.join();
    EXPECT_EQ(code, BadWindow);
}

}  // namespace
}  // namespace kessa
