// The real kessa as a test on the private desktop session runs it: a data folder, a home and an output
// file of its own, its window inspector (KESSA_TEST_PROBE) to see what it shows, offline for certain;
// a tray host when asked for; the pointer and the keys through the X server; its output printed when
// a test failed.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "KessaCore/Model/KessaHome.h"
#include "desktop/walkthrough/Scene.h"
#include "support/BuildPaths.h"
#include "support/SessionProcess.h"
#include "support/TestSupport.h"

namespace kessa::test {

class RunningKessaTest : public ::testing::Test {
  protected:
    using Match = std::function<bool(const Scene&)>;
    // Long enough for a loaded two-core machine; nothing here measures time.
    static constexpr std::chrono::milliseconds kAppears{60000};

    void TearDown() override {
        stopKessa();
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5000)) {
                tray.kill();
                tray.waitForFinished();
            }
        }
        if (HasFailure()) {
            QFile log(logFile());
            if (log.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "kessa's output:\n%s\n", log.readAll().right(6000).constData());
        }
    }

    // A tray host on the session until the test ends, so that kessa's tray icon has a place.
    void startTray() {
        tray.setProcessEnvironment(sessionEnvironment());
        tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--SetDockType", "true", "--transparent", "false"});
        ASSERT_TRUE(tray.waitForStarted(10000)) << "trayer did not start";
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return !runOnSession("xdotool", {"search", "--class", "trayer"}).isEmpty();
            },
            20000))
            << "the tray host did not show its window";
    }

    QString logFile() const { return QString::fromStdString((folder.path() / "kessa.log").string()); }
    QString socket() const { return QString::fromStdString((folder.path() / "probe").string()); }

    QProcessEnvironment kessaEnvironment(const std::map<QString, QString>& extra = {}) const {
        QProcessEnvironment environment = sessionEnvironment();
        environment.insert("KESSA_HOME", QString::fromStdString(home.root().string()));
        environment.insert("HOME", QString::fromStdString((folder.path() / "user").string()));
        environment.insert("XDG_CONFIG_HOME",
                           QString::fromStdString((folder.path() / "user" / ".config").string()));
        environment.insert("XDG_CACHE_HOME",
                           QString::fromStdString((folder.path() / "user" / ".cache").string()));
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("KESSA_TEST_PROBE", socket());
        // Offline for certain: the model hub is a closed local port.
        environment.insert("KESSA_HUB_URL", "http://127.0.0.1:9");
        for (const auto& [name, value] : extra) environment.insert(name, value);
        return environment;
    }

    // `kessa --install-models` as the README has the user run it; its output.
    QString installModels(const std::map<QString, QString>& extra = {}) {
        QProcess install;
        install.setProcessEnvironment(kessaEnvironment(extra));
        install.start(kessa::test::paths::toolPath, {"--install-models"});
        EXPECT_TRUE(install.waitForFinished(300000)) << "kessa --install-models did not end";
        return QString::fromUtf8(install.readAllStandardOutput());
    }

    // The settings file holding exactly these settings.
    void writeSettings(const QJsonObject& values) {
        QDir().mkpath(QString::fromStdString(home.root().string()));
        QFile file(QString::fromStdString((home.root() / "settings.json").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
    }

    // These settings set in the stored ones, the others kept.
    void updateSettings(const QJsonObject& values) {
        QFile file(QString::fromStdString((home.root() / "settings.json").string()));
        QJsonObject settings;
        if (file.open(QIODevice::ReadOnly)) settings = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = values.begin(); it != values.end(); ++it) settings[it.key()] = it.value();
        writeSettings(settings);
    }

    void startKessa(const std::map<QString, QString>& extra = {}) {
        stopKessa();
        kessa = std::make_unique<QProcess>();
        kessa->setProcessEnvironment(kessaEnvironment(extra));
        kessa->setStandardOutputFile(logFile(), QIODevice::Append);
        kessa->setStandardErrorFile(logFile(), QIODevice::Append);
        kessa->start(kessa::test::paths::toolPath, {});
        ASSERT_TRUE(kessa->waitForStarted(10000));
    }

    void stopKessa() {
        if (!kessa) return;
        if (kessa->state() != QProcess::NotRunning) {
            kessa->terminate();
            if (!kessa->waitForFinished(20000)) {
                kessa->kill();
                kessa->waitForFinished();
            }
        }
        kessa.reset();
    }

    bool running() const { return kessa && kessa->state() == QProcess::Running; }

    std::optional<Scene> scene() {
        if (!running()) return std::nullopt;
        return probe(socket());
    }

    // The scene once `ready` holds in it; none when it did not within the time (or kessa ended).
    std::optional<Scene> waitFor(const Match& ready, std::chrono::milliseconds limit = kAppears) {
        std::optional<Scene> found;
        (void)QTest::qWaitFor(
            [&] {
                found = scene();
                return (found && ready(*found)) || !running();
            },
            static_cast<int>(limit.count()));
        if (found && ready(*found)) return found;
        return std::nullopt;
    }

    // The tray icon's place on screen, from the X server: it is embedded in the tray host.
    std::optional<QRect> trayIcon() {
        const std::optional<Scene> now = scene();
        const SceneWindow* icon = now ? now->window([](const SceneWindow& window) {
            return window.className == "QSystemTrayIconSys";
        })
                                      : nullptr;
        if (!icon) return std::nullopt;
        const QString shell =
            runOnSession("xdotool", {"getwindowgeometry", "--shell", QString::number(icon->winId)});
        std::map<QString, int> values;
        for (const QString& line : shell.split('\n'))
            if (line.contains('=')) values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }

    void click(QPoint at, int button = 1) {
        runOnSession("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(80);
        runOnSession("xdotool", {"click", QString::number(button)});
        QTest::qWait(200);
    }
    void click(const SceneWidget& widget) { click(widget.center()); }
    void key(const QString& name) {
        runOnSession("xdotool", {"key", name});
        QTest::qWait(250);
    }

    QImage screen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

    TempFolder folder;
    KessaHome home{folder.path() / "data"};
    QProcess tray;
    std::unique_ptr<QProcess> kessa;
};

}  // namespace kessa::test
