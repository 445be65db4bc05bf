// The dictation host (tests/desktop/host) as a child process on the desktop session, with a data folder
// of its own that holds the packaged speech model, the settings and the modes; its announcements are
// collected on the caller's Qt loop.
#pragma once

#include <QProcess>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/Settings.h"

namespace kessa::test {

class DictationHostProcess {
  public:
    // Writes the settings into the folder, starts the host and waits until its engines are up.
    // Throws when it does not come up.
    DictationHostProcess(const KessaHome& home, const Settings& settings);
    ~DictationHostProcess();
    DictationHostProcess(const DictationHostProcess&) = delete;
    DictationHostProcess& operator=(const DictationHostProcess&) = delete;

    qint64 pid() const { return process_.processId(); }
    // Every line the host printed so far, and when (CLOCK_MONOTONIC nanoseconds).
    const std::vector<QString>& lines() const { return lines_; }
    const std::vector<long long>& times() const { return times_; }
    // The index of the first line beginning with the prefix from `after` on; none when there is none.
    std::optional<std::size_t> find(const QString& prefix, std::size_t after = 0) const;
    // Waits for a line beginning with the prefix that came after the first `after` lines.
    bool waitForLine(const QString& prefix, std::chrono::milliseconds limit, std::size_t after = 0);
    // The last "phase …" line.
    QString phase() const;
    bool waitForExit(std::chrono::milliseconds limit);
    // Every saved record, read from the data folder.
    std::vector<RecordingMeta> records() const;

    // Dictation settings an end-to-end test starts from: push-to-talk on the right Super key, the plain
    // voice-to-text mode.
    static Settings baseSettings();

  private:
    void readLines();

    KessaHome home_;
    QProcess process_;
    QString pending_;
    std::vector<QString> lines_;
    std::vector<long long> times_;
};

}  // namespace kessa::test
