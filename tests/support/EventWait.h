// Waiting on the main thread's events without spinning: a loop of bare processEvents calls holds a
// whole processor, which on a two-processor machine is the one the program under test needs.
#pragma once

#include <QEventLoop>
#include <QTimer>

namespace kessa::test {

// Runs the main thread's events for `ms` milliseconds, asleep while none come.
inline void waitForEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace kessa::test
