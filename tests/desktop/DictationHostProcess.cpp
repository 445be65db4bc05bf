#include "desktop/DictationHostProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <stdexcept>

#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/SettingsStore.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/BuildPaths.h"
#include "support/EventWait.h"

namespace kessa::test {

Settings DictationHostProcess::baseSettings() {
    Settings settings;
    settings.activeModeKey = "voice-to-text";
    settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
    settings.onboardingCompleted = true;
    return settings;
}

DictationHostProcess::DictationHostProcess(const KessaHome& home, const Settings& settings) : home_(home) {
    home_.prepare();
    if (!LocalModels(home_, RewriteModel::fast().repo).hasSpeech()) installPackagedSpeech(home_);
    SettingsStore(home_).save(settings);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(kessa::test::paths::dictationHost, {QString::fromStdString(home_.root().string())});
    if (!process_.waitForStarted(5000)) throw std::runtime_error("the dictation host did not start");
    if (!waitForLine("ready", std::chrono::seconds(60)))
        throw std::runtime_error("the dictation host did not get ready");
}

DictationHostProcess::~DictationHostProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void DictationHostProcess::readLines() {
    pending_ += QString::fromUtf8(process_.readAllStandardOutput());
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        QString line = pending_.left(end);
        pending_.remove(0, end + 1);
        const qsizetype at = line.lastIndexOf(" @");
        times_.push_back(at >= 0 ? line.mid(at + 2).toLongLong() : 0);
        lines_.push_back(at >= 0 ? line.left(at) : line);
    }
}

bool DictationHostProcess::waitForLine(const QString& prefix, std::chrono::milliseconds limit,
                                       std::size_t after) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (find(prefix, after)) return true;
        if (timer.elapsed() > limit.count() || process_.state() == QProcess::NotRunning) return false;
        test::waitForEvents(10);
    }
}

std::optional<std::size_t> DictationHostProcess::find(const QString& prefix, std::size_t after) const {
    for (std::size_t i = after; i < lines_.size(); ++i) {
        if (lines_[i].startsWith(prefix)) return i;
    }
    return std::nullopt;
}

QString DictationHostProcess::phase() const {
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
        if (line->startsWith("phase ")) return line->mid(6);
    }
    return {};
}

bool DictationHostProcess::waitForExit(std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (process_.state() != QProcess::NotRunning) {
        if (timer.elapsed() > limit.count()) return false;
        test::waitForEvents(10);
    }
    return true;
}

std::vector<RecordingMeta> DictationHostProcess::records() const {
    return HistoryStore(home_).list();
}

}  // namespace kessa::test
