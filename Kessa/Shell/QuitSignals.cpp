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
std::atomic<bool> leaving{false};
std::thread::id mainThread;
std::function<void()> lastWords;
QtMessageHandler qtHandler = nullptr;

[[noreturn]] void leaveNow() {
    std::fputs("Kessa lost its display and leaves.\n", stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

// Qt says this just before its exit(1), on the main thread, both when its own connection breaks and
// when an Xlib connection of ours does (its I/O error handler is the process's). The last words may
// touch a dead connection again: Qt hands a word said inside this handler to its default one, and the
// exit(1) that follows it leaves through the exit guard below.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtHandler) qtHandler(type, context, message);
    if (!message.startsWith(QLatin1String("The X11 connection broke"))) return;
    if (leaving.exchange(true)) leaveNow();
    if (!guarding.exchange(false)) return;
    if (std::this_thread::get_id() == mainThread && lastWords) lastWords();
    leaveNow();
}

void leaveWithoutDestructors() {
    if (guarding.exchange(false) || leaving) leaveNow();
}

}  // namespace

void QuitSignals::guardDisplayLoss(std::function<void()> words) {
    static const bool registered = std::atexit(leaveWithoutDestructors) == 0;
    mainThread = std::this_thread::get_id();
    lastWords = std::move(words);
    qtHandler = qInstallMessageHandler(onQtMessage);
    guarding = registered;
}

void QuitSignals::runEnded() {
    guarding = false;
    qInstallMessageHandler(qtHandler);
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
