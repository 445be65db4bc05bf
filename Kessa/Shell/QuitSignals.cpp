#include "Kessa/Shell/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

int writeEnd = -1;

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a quit; nothing else is safe to do here.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

std::atomic<bool> guarding{false};
std::thread::id mainThread;

void leaveWithoutTheLoop() {
    if (!guarding.exchange(false)) return;
    std::fputs("Kessa lost its display and leaves.\n", stderr);
    if (std::this_thread::get_id() == mainThread && QCoreApplication::instance()) QCoreApplication::exit(1);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void QuitSignals::guardExit() {
    static const bool registered = std::atexit(leaveWithoutTheLoop) == 0;
    if (!registered) return;
    mainThread = std::this_thread::get_id();
    guarding = true;
}

void QuitSignals::runEnded() {
    guarding = false;
}

bool QuitSignals::install(std::function<void()> onQuit) {
    static bool installed = false;
    if (installed) return true;
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log("Kessa could not watch the quit signals: no pipe");
        return false;
    }
    writeEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app,
                     [readEnd = ends[0], onQuit = std::move(onQuit)] {
                         char bytes[16];
                         while (::read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         if (onQuit)
                             onQuit();
                         else
                             QCoreApplication::quit();
                     });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    installed = true;
    return true;
}

}  // namespace kessa
