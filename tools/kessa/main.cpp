// The kessa command line. Modes are whole arguments, compared exactly; they are tried in a fixed
// order and the first one present runs. A mode's work runs off the main thread while the main thread
// serves the Qt loop (the self-tests run on it); the main thread returns the mode's code.
#include <sys/prctl.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kessa/Bench/Bench.h"
#include "Kessa/Bench/MeetingBench.h"
#include "Kessa/Engines/Install/HubClient.h"
#include "Kessa/Meetings/FrameReader.h"
#include "Kessa/Platform/QtClipboard.h"
#include "Kessa/Shell/Application.h"
#include "Kessa/Shell/CommandLine.h"
#include "Kessa/Shell/SelfTests.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Pipeline/TaskThreads.h"
#include "tools/kessa/InstallModels.h"

namespace {

using kessa::CommandLine;

// Runs `work` on a thread of its own while this thread serves the loop; an exception out of it is
// a failure line and 1, never a loop for ever.
int runOffMainThread(QCoreApplication& application, const char* name, std::function<int()> work) {
    int code = 1;
    std::thread worker([&] {
        try {
            code = work();
        } catch (const std::exception& error) {
            std::fprintf(stdout, "%s failed: %s\n", name, error.what());
        } catch (...) {
            std::fprintf(stdout, "%s failed\n", name);
        }
        std::fflush(stdout);
        QMetaObject::invokeMethod(
            &application, [&application] { application.quit(); }, Qt::QueuedConnection);
    });
    application.exec();
    worker.join();
    return code;
}

struct DesktopServices {
    std::unique_ptr<kessa::FrontWindow> frontWindow = kessa::makeX11FrontWindow();
    std::shared_ptr<kessa::Accessibility> accessibility{kessa::makeAtspiAccessibility()};
    kessa::QtClipboard clipboard;
    std::unique_ptr<kessa::SyntheticKeys> keys = kessa::makeX11SyntheticKeys();

    kessa::selftest::Desktop desktop() { return {*frontWindow, accessibility, clipboard, *keys}; }
};

int runSelfTest(int argc, char** argv, const CommandLine::Choice& choice,
                const std::vector<std::string>& arguments) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (kessa::reportMissingDisplay()) return 1;
    QApplication application(argc, argv);
    int code = 1;
    try {
        DesktopServices services;
        if (choice.mode == CommandLine::Mode::selftestBrowser) {
            auto windows = kessa::makeX11WindowSystem();
            auto tree = kessa::makeAtspiWebTree();
            auto names = kessa::makeGioAppNames();
            return kessa::selftest::browser(choice.window, *windows, *tree, *names, stdout);
        }
        if (choice.mode == CommandLine::Mode::selftestContext)
            return kessa::selftest::context(services.desktop(), stdout);
        bool finished = false;
        kessa::selftest::paste(services.desktop(), choice.text, CommandLine::delaySeconds(arguments), stdout,
                               [&](int result) {
                                   code = result;
                                   finished = true;
                                   application.quit();
                               });
        if (!finished) application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stdout, "self-test failed: %s\n", error.what());
    }
    return code;
}

int run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const CommandLine::Choice choice = CommandLine::choose(arguments);
    switch (choice.mode) {
        case CommandLine::Mode::help:
            // No Qt application: the help needs no display.
            std::fputs(CommandLine::helpText(), stdout);
            return 0;
        case CommandLine::Mode::installModels: {
            QCoreApplication application(argc, argv);
            return runOffMainThread(application, "install", [] {
                return kessa::installModels(kessa::KessaHome::processEnvironment(), stdout);
            });
        }
        case CommandLine::Mode::bench: {
            QCoreApplication application(argc, argv);
            return runOffMainThread(application, "bench", [&arguments] {
                return kessa::Bench::run(arguments, kessa::KessaHome::processEnvironment(), stdout);
            });
        }
        case CommandLine::Mode::benchMeeting: {
            // The meeting window is drawn, never shown: no display is needed.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication application(argc, argv);
            return runOffMainThread(application, "bench",
                                    [&arguments] { return kessa::MeetingBench::run(arguments, stdout); });
        }
        case CommandLine::Mode::selftestContext:
        case CommandLine::Mode::selftestPaste:
            return runSelfTest(argc, argv, choice, arguments);
        case CommandLine::Mode::selftestBrowser:
            return runSelfTest(argc, argv, choice, arguments);
        case CommandLine::Mode::application:
            break;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    return kessa::runApplication(argc, argv, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    // The speech runtime's restart may have run /proc/self/exe, which the kernel would then name "exe"
    // in ps and top.
    if (argc > 0 && argv[0] && *argv[0]) {
        const std::string name = std::filesystem::path(argv[0]).filename().string();
        if (!name.empty()) prctl(PR_SET_NAME, name.substr(0, 15).c_str(), 0, 0, 0);
    }
    // Nothing reaches the network unless a mode that installs models switches it on.
    kessa::HubClient::setOffline(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int code = run(argc, argv);
    kessa::TaskThreads::stopAll();
    // Every object of ours has ended by now. The libraries' exit-time destructors are skipped: Qt
    // Multimedia's sound engine (6.4) ends its PulseAudio connection there while its own thread still
    // reads from it, and that aborts a quit now and then.
    std::fflush(nullptr);
    std::_Exit(code);
}
