// The stand-in call window (fakecall/) run as a child on the desktop session, commanded through its
// standard input from the test's own Qt event loop.
#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "support/BuildPaths.h"
#include "support/DesktopSession.h"

namespace kessa::test {

class FakeCallProcess {
  public:
    struct Line {
        QRect box;  // window pixels
        QString text;
    };

    explicit FakeCallProcess(int intervalMs = 5000) {
        ensureDesktopApplication();
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(kessa::test::paths::fakeCall, {"--interval", QString::number(intervalMs)});
        if (!process_.waitForStarted(5000)) throw std::runtime_error("the call window did not start");
        if (!QTest::qWaitFor([this] { return window_ != 0; }, 10000))
            throw std::runtime_error("the call window is not ready");
    }
    ~FakeCallProcess() { quit(); }
    FakeCallProcess(const FakeCallProcess&) = delete;
    FakeCallProcess& operator=(const FakeCallProcess&) = delete;

    uint32_t window() const { return window_; }
    qint64 pid() const { return process_.processId(); }

    // Sends one command and waits for its answer.
    void command(const QString& line) {
        const size_t before = answers_;
        process_.write((line + "\n").toUtf8());
        if (!QTest::qWaitFor([&] { return answers_ > before; }, 5000))
            throw std::runtime_error("the call window did not answer " + line.toStdString());
    }
    std::vector<Line> lines() {
        lines_.clear();
        command("lines");
        return lines_;
    }
    void quit() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

  private:
    void read() {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith("ready ")) {
                window_ = line.mid(6).toUInt();
            } else if (line.startsWith("line ")) {
                const QStringList words = line.split(' ');
                lines_.push_back(
                    {QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()),
                     words.mid(5).join(' ')});
            } else {
                ++answers_;
            }
        }
    }

    QProcess process_;
    uint32_t window_ = 0;
    size_t answers_ = 0;
    std::vector<Line> lines_;
};

}  // namespace kessa::test
