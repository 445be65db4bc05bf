// The paste target (tests/platform/target) run as a child process on the desktop session: started,
// commanded and watched from the test's own Qt event loop.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

#include "support/DesktopSession.h"

namespace kessa::test {

class PasteTargetProcess {
  public:
    struct TextChange {
        long long monotonicNs;
        QString text;
    };

    // Starts the target (on the session's display, or the one named) and waits until its window is in
    // front. Throws when it does not come up.
    explicit PasteTargetProcess(const QStringList& arguments = {}, const QString& display = {});
    ~PasteTargetProcess();
    PasteTargetProcess(const PasteTargetProcess&) = delete;
    PasteTargetProcess& operator=(const PasteTargetProcess&) = delete;

    qint64 pid() const { return pid_; }
    // Sends one command line and waits for its answer.
    void command(const QString& line);
    // Sends without waiting (for commands that block the target).
    void send(const QString& line);
    const std::vector<TextChange>& texts() const { return texts_; }
    QString text() const { return texts_.empty() ? QString() : texts_.back().text; }
    bool waitForText(const QString& contained, int ms);

  private:
    void readLines();

    QProcess process_;
    qint64 pid_ = 0;
    QString pending_;
    std::vector<QString> answers_;
    std::vector<TextChange> texts_;
};

// Waits (serving the event loop) until the front window belongs to the process.
bool waitUntilFront(qint64 pid, int ms, const QString& display = {});

// An X server of its own without a window manager, with extra arguments ("-extension XTEST" removes
// synthetic input). Stops with the object.
class BareXServer {
  public:
    explicit BareXServer(const QStringList& arguments = {});
    ~BareXServer();
    BareXServer(const BareXServer&) = delete;
    BareXServer& operator=(const BareXServer&) = delete;
    // ":N"; empty when it did not start.
    const QString& display() const { return display_; }

  private:
    QProcess server_;
    QString display_;
};

}  // namespace kessa::test
