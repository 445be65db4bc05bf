// A user at the desktop session, working the running kessa as a person does: the pointer and keys
// through xdotool, the tray icon in a tray host, and kessa's window inspector (KESSA_TEST_PROBE) to
// see what is on screen and where.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "desktop/walkthrough/Scene.h"
#include "support/BuildPaths.h"
#include "support/DesktopSession.h"
#include "support/ScreenGrab.h"
#include "support/SessionProcess.h"

namespace kessa::test {

// Waits for the condition, serving this process's events (a child's pipes, the sound feeder) meanwhile.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

inline QRect boxOf(const QJsonValue& value) {
    const QJsonArray box = value.toArray();
    return box.size() == 4 ? QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()) : QRect();
}

// A tray host on the session for as long as the object lives, so that kessa's tray icon has a place.
class TrayHost {
  public:
    TrayHost() {
        process_.setProcessEnvironment(sessionEnvironment());
        process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                  "--SetDockType", "true", "--transparent", "false"});
        started_ = process_.waitForStarted(10000) &&
                   waitFor([] { return !runOnSession("xdotool", {"search", "--class", "trayer"}).isEmpty(); },
                           std::chrono::seconds(20));
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool started() const { return started_; }

  private:
    QProcess process_;
    bool started_ = false;
};

class DesktopUser {
  public:
    using Match = std::function<bool(const Scene&)>;
    // Long enough for a loaded two-core machine; nothing here measures time.
    static constexpr auto kAppears = std::chrono::seconds(90);

    // `socket` is the program's inspector; `alive` says whether the program still runs.
    DesktopUser(QString socket, std::function<bool()> alive) : socket_(std::move(socket)), alive_(std::move(alive)) {}

    std::optional<Scene> scene() const {
        if (!alive_()) return std::nullopt;
        return probe(socket_);
    }

    // The scene once `ready` holds in it; none when it did not within the time (or the program ended).
    std::optional<Scene> waitFor(const Match& ready, std::chrono::milliseconds limit = kAppears) const {
        std::optional<Scene> found;
        (void)test::waitFor(
            [&] {
                found = scene();
                return (found && ready(*found)) || !alive_();
            },
            limit);
        if (found && ready(*found)) return found;
        return std::nullopt;
    }

    void click(QPoint at, int button = 1) const {
        runOnSession("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        runOnSession("xdotool", {"click", QString::number(button)});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void click(const SceneWidget& widget, int button = 1) const { click(widget.center(), button); }
    void key(const QString& name) const {
        runOnSession("xdotool", {"key", name});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Right-clicks the tray icon and waits for its menu.
    std::optional<Scene> openTrayMenu() const {
        const std::optional<Scene> now = waitFor([](const Scene& scene) { return trayIcon(scene) != nullptr; });
        const SceneWindow* icon = now ? trayIcon(*now) : nullptr;
        if (!icon) {
            ADD_FAILURE() << "no tray icon is shown though the tray host runs";
            return std::nullopt;
        }
        // The icon is embedded in the tray host, so its place comes from the X server.
        const QString shell =
            runOnSession("xdotool", {"getwindowgeometry", "--shell", QString::number(icon->winId)});
        std::map<QString, int> values;
        for (const QString& line : shell.split('\n'))
            if (line.contains('=')) values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        click(QPoint(values["X"] + values["WIDTH"] / 2, values["Y"] + values["HEIGHT"] / 2), 3);
        return waitFor([](const Scene& scene) { return scene.menu() != nullptr; }, std::chrono::seconds(20));
    }

    // Chooses the item of the menu shown now; false when it has none of that text.
    bool chooseMenuItem(const Scene& shown, const QString& text, QStringList* texts = nullptr) const {
        const SceneWindow* menu = shown.menu();
        if (!menu) return false;
        for (const QJsonValue& action : menu->actions) {
            // An item's keys follow its text after a tab.
            const QString item = action["text"].toString().section(QLatin1Char('\t'), 0, 0);
            if (texts) *texts << item;
            if (item != text) continue;
            click(boxOf(action["rect"]).center());
            return true;
        }
        return false;
    }

    // Opens the tray menu and chooses the item; an item that comes with a state (a meeting running) is
    // waited for, the menu opened again each time.
    bool chooseTrayItem(const QString& text) const {
        const auto deadline = std::chrono::steady_clock::now() + kAppears;
        QStringList texts;
        do {
            const std::optional<Scene> menu = openTrayMenu();
            if (!menu) return false;
            texts.clear();
            if (chooseMenuItem(*menu, text, &texts)) return true;
            key("Escape");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the tray menu has no item \"" << text.toStdString() << "\" (it has "
                      << texts.join(", ").toStdString() << ")";
        return false;
    }

    // The screen inside `area` saved as <pictures>/<name>.png; the picture.
    QImage picture(const QRect& area, const QString& name) const {
        // The server reads no part of a window that lies off the screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QImage shot = grabScreen(screen ? area.intersected(screen->geometry()) : area);
        EXPECT_FALSE(shot.isNull()) << "the screen could not be read for " << name.toStdString();
        if (!shot.isNull()) savePicture(shot, QString(kessa::test::paths::desktopPictures), name);
        return shot;
    }

    static const SceneWindow* trayIcon(const Scene& scene) {
        return scene.window([](const SceneWindow& window) { return window.className == "QSystemTrayIconSys"; });
    }

  private:
    QString socket_;
    std::function<bool()> alive_;
};

}  // namespace kessa::test
