// Programs of the private desktop session (xdotool, trayer, pactl) run from a test, with the session's
// display, buses and sound server.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "support/DesktopSession.h"

namespace kessa::test {

inline QProcessEnvironment sessionEnvironment() {
    QProcessEnvironment environment;
    for (const auto& [name, value] : desktopSession())
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    // Marked as the session's own, so that stopping the session ends what a failed test left running.
    environment.insert("KESSA_DESKTOP_SESSION", environment.value("XDG_RUNTIME_DIR"));
    return environment;
}

// A program of the session run to its end; its output.
inline QString runOnSession(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(sessionEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace kessa::test
