#include "support/DesktopSession.h"

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "support/BuildPaths.h"

namespace kessa::test {

const std::map<std::string, std::string>& desktopSession() {
    static const std::map<std::string, std::string> variables = [] {
        // ctest names another session than the program's own where it splits a program's tests.
        const char* file = std::getenv("KESSA_DESKTOP_SESSION_FILE");
        if (file == nullptr) file = paths::desktopSessionFile;
        if (file == nullptr) throw std::runtime_error("no desktop session file is configured");
        std::ifstream in(file);
        if (!in)
            throw std::runtime_error(std::string("the desktop session is not running (no ") + file + ")");
        std::map<std::string, std::string> read;
        std::string line;
        while (std::getline(in, line)) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) read[line.substr(0, equals)] = line.substr(equals + 1);
        }
        if (!read.contains("DISPLAY")) throw std::runtime_error(std::string("no DISPLAY in ") + file);
        return read;
    }();
    return variables;
}

void enterDesktopSession() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [name, value] : desktopSession()) setenv(name.c_str(), value.c_str(), 1);
        // Qt talks to the real X server here, and exposes its widgets on the accessibility bus.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    });
}

void ensureDesktopApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    enterDesktopSession();
    static int argc = 1;
    static char name[] = "kessa-desktop-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace kessa::test
