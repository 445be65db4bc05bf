// A meeting's windows walked through in the real kessa on the private desktop session with a tray: a
// finished meeting reopened (its window on the screen, its title whole, its first frame, every search
// hit in turn) and a meeting recorded from the tray (the window picker, the tray's record mark, the
// live window's first moments and its header). Each stop is pictured into tests/desktop/pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <functional>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "app/Meetings/HeicFile.h"
#include "desktop/walkthrough/Scene.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/DesktopSession.h"
#include "support/RunningKessa.h"
#include "support/SessionProcess.h"
#include "support/TestSupport.h"

namespace kessa::test {
namespace {

using namespace std::chrono_literals;
using Match = std::function<bool(const Scene&)>;

const QString kTitle = "Heliotrope review, third quarter budget";
const QString kPickerTitle = "Record a Meeting Window";
// The frames' colour, told apart from the window's charcoal on the screen's picture.
const QColor kFrameColour(30, 160, 150);

QRect boxOf(const QJsonValue& value) {
    const QJsonArray box = value.toArray();
    return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
}

const SceneWindow* meetingWindow(const Scene& scene) {
    return scene.window([](const SceneWindow& window) { return window.className == "kessa::MeetingWindow"; });
}

const SceneWidget* ofClass(const SceneWindow& window, const QString& className) {
    return window.find([&](const SceneWidget& widget) { return widget.className == className; });
}

// The share of the area's pixels near the colour.
double shareOf(const QImage& picture, const QRect& area, const QColor& colour) {
    const QRect inside = area.intersected(picture.rect());
    long near = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            near += std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                        std::abs(seen.blue() - colour.blue()) <
                    60;
        }
    return inside.isEmpty() ? 0 : static_cast<double>(near) / (inside.width() * inside.height());
}

class MeetingWalkthroughTest : public RunningKessaTest {
  protected:
    void SetUp() override {
        enterSoundSession();
        pactl({"set-source-mute", "mic", "0"});
        feeder = std::make_unique<Feeder>("vmic", 16000);
        startTray();
        install();
    }

    // The speech models from Debian's packages, onboarding done: the program starts as on any day.
    void install() {
        installModels(kLocale);
        ASSERT_TRUE(LocalModels(home, RewriteModel::fast().repo).hasSpeech());
        updateSettings({{"onboardingCompleted", true}});
    }

    void start(const std::map<QString, QString>& extra = {}) {
        std::map<QString, QString> values = kLocale;
        for (const auto& [name, value] : extra) values[name] = value;
        startKessa(values);
    }

    const std::map<QString, QString> kLocale = {{"LANG", "C.UTF-8"}};

    // One stop: waits for it, lets it settle, pictures the screen and reports what a user would see
    // cut or overlapping; then the stop's own checks on the scene of the picture.
    bool look(const QString& stop, const Match& ready,
              const std::function<void(const Scene&, const QImage&)>& checks) {
        SCOPED_TRACE(stop.toStdString());
        if (!waitFor(ready)) {
            ADD_FAILURE() << stop.toStdString() << ": the stop never appeared";
            return false;
        }
        QTest::qWait(700);
        const std::optional<Scene> seen = waitFor(ready, 10s);
        if (!seen) {
            ADD_FAILURE() << stop.toStdString() << ": the stop went away";
            return false;
        }
        const QImage picture = screen();
        QDir().mkpath(kessa::test::paths::testPictures);
        EXPECT_TRUE(picture.save(QString("%1/meeting-%2.png").arg(kessa::test::paths::testPictures, stop)));
        for (const QString& fault : cutTexts(*seen) + overlappingTexts(*seen))
            ADD_FAILURE() << stop.toStdString() << ": " << fault.toStdString();
        checks(*seen, picture);
        return true;
    }

    // Opens the tray menu and clicks the item, the menu opened again until the item is there.
    bool chooseTrayItem(const QString& text) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::optional<QRect> icon = trayIcon();
            if (!icon) {
                QTest::qWait(500);
                continue;
            }
            runOnSession("xdotool", {"mousemove", "--sync", QString::number(icon->center().x()),
                                     QString::number(icon->center().y())});
            runOnSession("xdotool", {"click", "3"});
            const std::optional<Scene> menu =
                waitFor([](const Scene& scene) { return scene.menu() != nullptr; }, 20s);
            if (!menu) continue;
            for (const QJsonValue& action : menu->menu()->actions)
                if (action["text"].toString().section(QLatin1Char('\t'), 0, 0) == text) {
                    click(boxOf(action["rect"]).center());
                    return true;
                }
            key("Escape");
            QTest::qWait(500);
        }
        ADD_FAILURE() << "the tray menu never had \"" << text.toStdString() << "\"";
        return false;
    }

    // The stage's spoken label: "The meeting's window at 0:03", then ": " and the sentence over a
    // placeholder.
    static QString stageSays(const Scene& scene) {
        const SceneWindow* window = meetingWindow(scene);
        const SceneWidget* stage = window ? ofClass(*window, "kessa::FrameStage") : nullptr;
        return stage ? stage->text : QString();
    }

    static const SceneWidget* searchField(const SceneWindow& window) { return window.named("search"); }

    std::unique_ptr<Feeder> feeder;
};

TEST_F(MeetingWalkthroughTest, AFinishedMeetingOpensOnTheScreenOnItsFirstFrameAndStepsThroughEveryHit) {
    {
        MeetingStore meetings(home, false, true);
        const std::string id = meetings.createMeeting("us.zoom.Zoom", kTitle.toStdString(),
                                                      std::chrono::system_clock::now() - 2h);
        for (const auto& [from, to] :
             std::vector<std::pair<std::int64_t, std::int64_t>>{{1000, 30000}, {30000, 60000}}) {
            const auto frame = meetings.openFrame(from, 800, 500, id);
            meetings.extend({}, frame, to);
            QImage picture(800, 500, QImage::Format_RGBA8888);
            picture.fill(kFrameColour);
            QPainter(&picture).fillRect(0, 0, 800, 60, Qt::white);
            meetings.folder(id);
            ASSERT_TRUE(writeHeic(picture, meetings.picture(frame, id)));
        }
        // Two of the three hits are less than half a second apart.
        for (const auto& [at, text] :
             std::vector<std::pair<std::int64_t, const char*>>{{3000, "The budget for the spring"},
                                                               {12800, "so the budget"},
                                                               {13200, "budget lines again"}})
            meetings.addSpeech(MeetingChannel::you, std::nullopt, at, at + 300, text, id);
        meetings.setState(MeetingState::done, id, 60000);
    }
    start({{"KESSA_OPEN_MEETING", "latest"}});
    const Match opened = [](const Scene& scene) { return meetingWindow(scene) != nullptr; };
    look("past-opened", opened, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow& window = *meetingWindow(scene);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(window.rect.bottom(), picture.height() - 1) << "the window runs off the screen's bottom";
        EXPECT_LE(window.rect.height(), available.height()) << "taller than the screen's available area";
        const SceneWidget* title = ofClass(window, "kessa::TitleField");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->value, kTitle);
        const SceneWidget* search = searchField(window);
        ASSERT_TRUE(search);
        // The whole title needs some 290 px at 15 pt; the field was once 145 px whatever it held.
        EXPECT_GE(title->rect.width(), 250) << "the title field is narrower than its title";
        EXPECT_LT(title->rect.right(), search->rect.left());
        EXPECT_EQ(stageSays(scene), "The meeting's window at 0:01") << "not opened on the first frame";
        const SceneWidget* stage = ofClass(window, "kessa::FrameStage");
        EXPECT_GE(shareOf(picture, stage->shown, kFrameColour), 0.15)
            << "the first frame's picture is not shown";
    });

    // The search counts three hits and Return visits each of them, then the first again.
    const std::optional<Scene> now = scene();
    ASSERT_TRUE(now && meetingWindow(*now));
    const SceneWidget* search = searchField(*meetingWindow(*now));
    ASSERT_TRUE(search);
    click(search->center());
    runOnSession("xdotool", {"type", "--delay", "60", "budget"});
    const Match counted = [](const Scene& scene) {
        const SceneWindow* window = meetingWindow(scene);
        return window && window->find([](const SceneWidget& widget) {
            return widget.className == "QLabel" && widget.text == "3" && widget.visible();
        });
    };
    ASSERT_TRUE(waitFor(counted, 20s)) << "the search does not count three hits";
    QStringList visited;
    for (int step = 0; step < 4; ++step) {
        const std::optional<Scene> before = scene();
        const QString was = before ? stageSays(*before) : QString();
        key("Return");
        // Each step lands on another second; a busy machine may take a while to show it.
        const std::optional<Scene> after =
            waitFor([&](const Scene& scene) { return stageSays(scene) != was; }, 10s);
        visited << (after ? stageSays(*after).section(" at ", 1) : QString("(no step)"));
    }
    EXPECT_EQ(visited, (QStringList{"0:03", "0:12", "0:13", "0:03"}));
    look("past-search", counted, [&](const Scene& scene, const QImage&) {
        const SceneWidget* field = searchField(*meetingWindow(scene));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->rect.x(), search->rect.x()) << "the search field moved";
    });
}

TEST_F(MeetingWalkthroughTest, RecordingFromTheTrayPicksInTheDesignsDialogAndMarksTheTray) {
    PasteTargetProcess target;
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayIcon().has_value(); }, 30000)) << "no tray icon";
    QTest::qWait(1500);
    const auto redShare = [](const QImage& picture, const QRect& area) {
        long red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor seen = picture.pixelColor(x, y);
                red += seen.red() > 200 && seen.green() < 120 && seen.blue() < 120;
            }
        return static_cast<double>(red) / std::max(1, area.width() * area.height());
    };
    const auto saveTray = [&](const QString& name) {
        const QRect icon = *trayIcon();
        const QImage picture = screen();
        picture.copy(icon.adjusted(-20, -2, 20, 2))
            .scaled((icon.width() + 40) * 8, (icon.height() + 4) * 8)
            .save(QString("%1/meeting-%2.png").arg(kessa::test::paths::testPictures, name));
        return redShare(picture, icon);
    };
    EXPECT_LT(saveTray("tray-idle"), 0.01) << "the idle icon already shows red";

    ASSERT_TRUE(chooseTrayItem("Record a Meeting…"));
    const Match picker = [](const Scene& scene) { return scene.titled(kPickerTitle) != nullptr; };
    QRect row;
    look("picker", picker, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow& dialog = *scene.titled(kPickerTitle);
        EXPECT_EQ(dialog.className, "kessa::Alert") << "the picker is not the design's own dialog";
        EXPECT_GE(dialog.rect.width(), 440);
        const SceneWidget* list = ofClass(dialog, "QListWidget");
        ASSERT_TRUE(list);
        EXPECT_GE(list->rect.width(), 380);
        for (const SceneWidget& widget : dialog.widgets) {
            if (widget.className == "QScrollBar" && widget.visible()) {
                EXPECT_GT(widget.rect.height(), widget.rect.width())
                    << "a sideways scroll bar cuts the entries";
            }
        }
        for (const QJsonValue& item : list->items)
            if (item["text"].toString().startsWith("Kessa paste target")) row = boxOf(item["rect"]);
        ASSERT_FALSE(row.isEmpty()) << "the paste target is not offered";
        EXPECT_TRUE(list->shown.contains(row)) << "its entry is cut";
        // The paste target's own icon, a green square, leads its entry.
        const QRect iconPlace(row.left(), row.top(), 40, row.height());
        EXPECT_GE(shareOf(picture, iconPlace, QColor(40, 150, 90)), 0.1) << "no icon beside the entry";
    });
    ASSERT_FALSE(row.isEmpty());
    click(row.center());
    const std::optional<Scene> chosen = waitFor([](const Scene& scene) {
        const SceneWindow* dialog = scene.titled(kPickerTitle);
        const SceneWidget* record = dialog ? dialog->withText("Record") : nullptr;
        return record && record->enabled;
    });
    ASSERT_TRUE(chosen) << "Record stays disabled";
    click(chosen->titled(kPickerTitle)->withText("Record")->center());

    // The window opens at once; until its first frame comes it says one is coming.
    const std::optional<Scene> live =
        waitFor([](const Scene& scene) { return meetingWindow(scene) != nullptr; });
    ASSERT_TRUE(live) << "no meeting window opened";
    EXPECT_FALSE(stageSays(*live).contains("once it is picked")) << stageSays(*live).toStdString();
    look(
        "live-opened", [](const Scene& scene) { return meetingWindow(scene) != nullptr; },
        [&](const Scene& scene, const QImage&) {
            EXPECT_FALSE(stageSays(scene).contains("once it is picked")) << stageSays(scene).toStdString();
        });

    QTest::qWait(2500);
    EXPECT_GE(saveTray("tray-recording"), 0.04) << "the tray icon shows no red record mark";

    // The header's controls change (Live, then Back to live); the search field stays where it is.
    const Match following = [](const Scene& scene) {
        const SceneWindow* window = meetingWindow(scene);
        return window && window->find([](const SceneWidget& widget) {
            return widget.text == "Live" && widget.visible();
        });
    };
    const std::optional<Scene> atEnd = waitFor(following, 20s);
    ASSERT_TRUE(atEnd) << "the live window does not show Live";
    const int searchAt = searchField(*meetingWindow(*atEnd))->rect.x();
    runOnSession("xdotool", {"windowactivate", "--sync", QString::number(meetingWindow(*atEnd)->winId)});
    key("shift+Left");
    look(
        "live-back",
        [](const Scene& scene) {
            const SceneWindow* window = meetingWindow(scene);
            return window && window->find([](const SceneWidget& widget) {
                return widget.text == "Back to live" && widget.visible();
            });
        },
        [&](const Scene& scene, const QImage&) {
            EXPECT_EQ(searchField(*meetingWindow(scene))->rect.x(), searchAt)
                << "the search field jumped sideways";
        });
    chooseTrayItem("Stop Recording the Meeting");
}

}  // namespace
}  // namespace kessa::test
