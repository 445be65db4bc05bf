#include "platform/PasteTargetProcess.h"

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "Kessa/Platform/FrontWindow.h"
#include "support/BuildPaths.h"
#include "support/DesktopSession.h"

namespace kessa::test {

PasteTargetProcess::PasteTargetProcess(const QStringList& arguments, const QString& display) {
    ensureDesktopApplication();
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        process_.setProcessEnvironment(environment);
    }
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(kessa::test::paths::pasteTarget, arguments);
    if (!process_.waitForStarted(5000)) throw std::runtime_error("the paste target did not start");
    if (!QTest::qWaitFor([this] { return pid_ != 0; }, 10000))
        throw std::runtime_error("the paste target is not ready");
    if (!waitUntilFront(pid_, 10000, display))
        throw std::runtime_error("the paste target did not come to the front");
    // Let the window settle: focus events and the first paint.
    QTest::qWait(150);
}

PasteTargetProcess::~PasteTargetProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void PasteTargetProcess::readLines() {
    pending_ += QString::fromUtf8(process_.readAllStandardOutput());
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = pending_.left(end);
        pending_.remove(0, end + 1);
        if (line.startsWith("ready ")) {
            pid_ = line.mid(6).toLongLong();
        } else if (line.startsWith("text ")) {
            const QString rest = line.mid(5);
            texts_.push_back({rest.section(' ', 0, 0).toLongLong(), rest.section(' ', 1)});
        } else {
            answers_.push_back(line);
        }
    }
}

void PasteTargetProcess::send(const QString& line) {
    process_.write((line + "\n").toUtf8());
}

void PasteTargetProcess::command(const QString& line) {
    const QString expected = "ok " + line.section(' ', 0, 0);
    const size_t before = answers_.size();
    send(line);
    const bool answered = QTest::qWaitFor(
        [&] {
            for (size_t i = before; i < answers_.size(); ++i) {
                if (answers_[i] == expected) return true;
            }
            return false;
        },
        10000);
    if (!answered) throw std::runtime_error(("the paste target did not answer " + line).toStdString());
}

bool PasteTargetProcess::waitForText(const QString& contained, int ms) {
    return QTest::qWaitFor([&] { return text().contains(contained); }, ms);
}

bool waitUntilFront(qint64 pid, int ms, const QString& display) {
    auto front = makeX11FrontWindow(display.toStdString());
    return QTest::qWaitFor(
        [&] {
            auto app = front->front();
            return app && app->pid == pid;
        },
        ms);
}

}  // namespace kessa::test

namespace kessa::test {

BareXServer::BareXServer(const QStringList& arguments) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server writes the display number it chose to descriptor 3.
    server_.setChildProcessModifier([fd = pipe[1]] { dup2(fd, 3); });
    server_.start("Xvfb", QStringList{"-displayfd", "3", "-nolisten", "tcp"} + arguments);
    ::close(pipe[1]);
    char number[32] = {};
    const ssize_t got = ::read(pipe[0], number, sizeof number - 1);
    ::close(pipe[0]);
    if (got > 0) display_ = ":" + QString::fromLatin1(number).trimmed();
}

BareXServer::~BareXServer() {
    server_.terminate();
    if (!server_.waitForFinished(3000)) server_.kill();
    server_.waitForFinished(3000);
}

}  // namespace kessa::test
