// The real kessa walked through as a new user walks it, on the private desktop session with a tray:
// a fresh data folder, the models installed offline, every onboarding step, every section of the
// main window, the mode editor, the tray menu, the recorder during one dictation into the paste
// target, and a meeting window. At each stop the screen is pictured from the X server and checked:
// the stop's widgets are there and drawn, no text is cut or overlaps, every symbol name resolved.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "desktop/walkthrough/Scene.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/XTestKeys.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/SessionProcess.h"
#include "support/RunningKessa.h"
#include "support/TestSupport.h"

namespace kessa::test {
namespace {

using namespace std::chrono_literals;
using Match = std::function<bool(const Scene&)>;

constexpr unsigned kControlR = 105;
constexpr int kSpeechRate = 16000;
// Long enough for a loaded two-core machine; nothing here measures time.
constexpr auto kAppears = 60s;
constexpr auto kSettles = 700ms;
// Below this share of clearly different pixels an area shows nothing.
constexpr double kFilled = 0.01;

const QString kWelcomeTitle = "Welcome to Kessa";
const QString kMainTitle = "Kessa";

QString pictures() {
    QDir().mkpath(kessa::test::paths::testPictures);
    return kessa::test::paths::testPictures;
}

// The page each section of the main window shows.
const std::map<QString, QString> kPageClasses = {{"home", "kessa::HomePage"},
                                                 {"meetings", "kessa::MeetingsPage"},
                                                 {"modes", "kessa::ModesPage"},
                                                 {"vocabulary", "kessa::VocabularyPage"},
                                                 {"configuration", "kessa::ConfigurationPage"},
                                                 {"sound", "kessa::SoundPage"},
                                                 {"models", "kessa::ModelsPage"},
                                                 {"history", "kessa::HistoryPage"}};

bool hasClass(const SceneWindow& window, const QString& className) {
    return std::any_of(window.widgets.begin(), window.widgets.end(),
                       [&](const SceneWidget& widget) { return widget.className == className; });
}

bool hasWidget(const Scene& scene, const QString& windowTitle, const QString& name) {
    const SceneWindow* window = scene.titled(windowTitle);
    return window && window->named(name);
}

class WalkthroughTest : public RunningKessaTest {
  protected:
    void SetUp() override {
        enterSoundSession();
        pactl({"set-source-mute", "mic", "0"});
        feeder = std::make_unique<Feeder>("vmic", kSpeechRate);
        startTray();
    }

    // `kessa --install-models` as the README has the user run it: offline, the speech models come from
    // Debian's packages and the language model's download fails.
    void installModels() {
        const QString said = RunningKessaTest::installModels();
        const LocalModels models(home, RewriteModel::fast().repo);
        ASSERT_TRUE(models.hasSpeech()) << "kessa --install-models left no speech model: "
                                        << said.toStdString();
    }

    // One stop of the walk: waits for it, pictures the screen, runs the checks every screen gets and
    // then the stop's own. False when the stop never came.
    bool look(const QString& stop, const Match& ready,
              const std::function<void(const Scene&, const QImage&)>& checks = {}) {
        SCOPED_TRACE(stop.toStdString());
        if (!waitFor(ready)) {
            ADD_FAILURE() << stop.toStdString() << ": the stop never appeared";
            return false;
        }
        QTest::qWait(static_cast<int>(kSettles.count()));
        const std::optional<Scene> seen = waitFor(ready, 10s);
        if (!seen) {
            ADD_FAILURE() << stop.toStdString() << ": the stop went away";
            return false;
        }
        const QImage picture = screen();
        const QString file =
            QString("%1/walk-%2-%3.png").arg(pictures()).arg(++stops, 2, 10, QChar('0')).arg(stop);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
        // A fault that stays on screen is told once, at the first stop that shows it.
        for (const QString& fault :
             cutTexts(*seen) + overlappingTexts(*seen) + tooWideMenus(*seen, picture.width()))
            if (reportedFaults.insert(fault).second)
                ADD_FAILURE() << stop.toStdString() << ": " << fault.toStdString();
        for (const QString& name : seen->unresolvedSymbols)
            if (reportedSymbols.insert(name).second)
                ADD_FAILURE() << stop.toStdString() << ": the symbol \"" << name.toStdString()
                              << "\" resolves to no picture";
        if (checks) checks(*seen, picture);
        return true;
    }

    // The widget shown and drawn: present, visible, and not one colour.
    void expectDrawn(const QString& stop, const Scene& scene, const QImage& picture,
                     const QString& windowTitle, const QString& name, double filled = kFilled) {
        const SceneWindow* window = scene.titled(windowTitle);
        const SceneWidget* widget = window ? window->named(name) : nullptr;
        if (!widget) {
            ADD_FAILURE() << stop.toStdString() << ": \"" << name.toStdString() << "\" is not shown in \""
                          << windowTitle.toStdString() << "\"";
            return;
        }
        EXPECT_GE(spread(picture, widget->shown), filled)
            << stop.toStdString() << ": \"" << name.toStdString() << "\" is blank on screen";
    }

    void expectWindowDrawn(const QString& stop, const SceneWindow* window, const QImage& picture) {
        ASSERT_TRUE(window) << stop.toStdString() << ": its window is not shown";
        EXPECT_GE(spread(picture, window->rect), kFilled)
            << stop.toStdString() << ": the window \"" << window->title.toStdString()
            << "\" is blank on screen";
    }

    bool primaryEnabled(const Scene& scene) {
        const SceneWindow* window = scene.titled(kWelcomeTitle);
        const SceneWidget* primary = window ? window->named("primary") : nullptr;
        return primary && primary->enabled;
    }
    QString primaryText() {
        const std::optional<Scene> now = scene();
        const SceneWindow* window = now ? now->titled(kWelcomeTitle) : nullptr;
        const SceneWidget* primary = window ? window->named("primary") : nullptr;
        return primary ? primary->text : QString();
    }
    QString waitingNote() {
        const std::optional<Scene> now = scene();
        const SceneWindow* window = now ? now->titled(kWelcomeTitle) : nullptr;
        const SceneWidget* waiting = window ? window->named("waiting") : nullptr;
        if (!waiting) return "(no note)";
        const SceneWidget* note = window->find([&](const SceneWidget& widget) {
            return !widget.text.isEmpty() && window->within(widget, *waiting);
        });
        return note ? note->text : QString("(no note)");
    }

    // Onboarding from the step shown now to the end; false when a step's button stayed disabled.
    bool walkOnboarding(int fromStep) {
        struct Step {
            int number;
            QString stop;
            QString title;  // the intro's title; the welcome step has its opening chapter instead
        };
        const std::vector<Step> steps = {{1, "onboarding-1-welcome", ""},
                                         {2, "onboarding-2-permissions", "Two permissions"},
                                         {3, "onboarding-3-microphone", "Say a few words"},
                                         {4, "onboarding-4-key", "Hold a key to talk"},
                                         {5, "onboarding-5-models", "The models"},
                                         {6, "onboarding-6-meetings", "Rewind any meeting"},
                                         {7, "onboarding-7-practice", "Say a sentence"}};
        for (const Step& step : steps) {
            if (step.number < fromStep) continue;
            const Match here = [&](const Scene& scene) {
                const SceneWindow* window = scene.titled(kWelcomeTitle);
                if (!window) return false;
                if (step.title.isEmpty()) return window->named("openingChapter") != nullptr;
                const SceneWidget* title = window->named("title");
                return title && title->text == step.title;
            };
            if (step.number == 3) {
                // The fibers move with a voice: speak while the step is pictured.
                feeder->queue(joined({silence(0.3), speak("one two three four five six seven eight nine ten"),
                                      speak("the quick brown fox jumps over the lazy dog")}));
            }
            look(step.stop, here, [&](const Scene& scene, const QImage& picture) {
                expectWindowDrawn(step.stop, scene.titled(kWelcomeTitle), picture);
                expectDrawn(step.stop, scene, picture, kWelcomeTitle, "primary");
                if (step.number == 1) expectDrawn(step.stop, scene, picture, kWelcomeTitle, "openingChapter");
                if (step.number > 1) expectDrawn(step.stop, scene, picture, kWelcomeTitle, "stepTrack");
                if (step.number == 3) expectVoiceDrawn(step.stop, scene, picture);
            });
            if (step.number == 2) allowPermissions();
            if (!waitFor([&](const Scene& scene) { return here(scene) && primaryEnabled(scene); }, 30s)) {
                ADD_FAILURE() << step.stop.toStdString() << ": \"" << primaryText().toStdString()
                              << "\" stays disabled, the note says \"" << waitingNote().toStdString() << "\"";
                return false;
            }
            const std::optional<Scene> now = scene();
            const SceneWindow* window = now ? now->titled(kWelcomeTitle) : nullptr;
            if (!window || !window->named("primary")) return false;
            click(*window->named("primary"));
        }
        return true;
    }

    void allowPermissions() {
        for (const QString& title : {QString("Allow"), QString("Check again")}) {
            const std::optional<Scene> now = scene();
            const SceneWindow* window = now ? now->titled(kWelcomeTitle) : nullptr;
            const SceneWidget* button = window ? window->withText(title) : nullptr;
            if (button && button->enabled) click(*button);
        }
    }

    // The voice view shows fibers on the dark stage, not a white box.
    void expectVoiceDrawn(const QString& stop, const Scene& scene, const QImage& picture) {
        const SceneWindow* window = scene.titled(kWelcomeTitle);
        const SceneWidget* voice = window ? window->named("voice") : nullptr;
        if (!voice) {
            ADD_FAILURE() << stop.toStdString() << ": the voice view is not shown";
            return;
        }
        const double white = whiteShare(picture, voice->shown);
        EXPECT_LT(white, 0.5) << stop.toStdString() << ": the voice view is a white box ("
                              << static_cast<int>(white * 100) << "% of it near white)";
        EXPECT_GE(spread(picture, voice->shown), kFilled)
            << stop.toStdString() << ": the voice view shows no fibers";
    }

    // The main window as it is after onboarding: by a second start of kessa when onboarding finished,
    // else by a new start that opens it straight away.
    void openMainWindow(bool onboardingFinished) {
        if (onboardingFinished) {
            if (waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; }, 5s)) return;
            QProcess second;
            second.setProcessEnvironment(kessaEnvironment());
            second.start(kessa::test::paths::toolPath, {});
            second.waitForFinished(30000);
            return;
        }
        stopKessa();
        const QString settingsFile = QString::fromStdString((home.root() / "settings.json").string());
        QFile file(settingsFile);
        QJsonObject settings;
        if (file.open(QIODevice::ReadOnly)) settings = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        settings["onboardingCompleted"] = true;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        startKessa({{"KESSA_OPEN_WINDOW", "home"}});
    }

    void walkMainWindow() {
        const std::vector<std::pair<QString, QString>> sections = {{"home", "Home"},
                                                                   {"meetings", "Meetings"},
                                                                   {"modes", "Modes"},
                                                                   {"vocabulary", "Vocabulary"},
                                                                   {"configuration", "Configuration"},
                                                                   {"sound", "Sound"},
                                                                   {"models", "Models library"}};
        for (const auto& [raw, title] : sections) openSection(raw, title);
    }

    // Clicks the section's row in the sidebar and looks at the page it opens.
    void openSection(const QString& raw, const QString& title) {
        const QString stop = "main-" + raw;
        const std::optional<Scene> now =
            waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; });
        ASSERT_TRUE(now) << stop.toStdString() << ": the main window is not shown";
        // Another window (the paste target) may be over it.
        runOnSession("xdotool", {"windowactivate", "--sync", QString::number(now->titled(kMainTitle)->winId)});
        const SceneWidget* row = now->titled(kMainTitle)->find([&](const SceneWidget& widget) {
            return widget.className == "kessa::SidebarRow" && widget.text == title;
        });
        if (!row) {
            ADD_FAILURE() << stop.toStdString() << ": the sidebar has no row \"" << title.toStdString()
                          << "\"";
            return;
        }
        click(*row);
        look(
            stop, [&](const Scene& scene) { return headerTitle(scene) == title; },
            [&](const Scene& scene, const QImage& picture) { expectPageFilled(stop, raw, scene, picture); });
    }

    static QString headerTitle(const Scene& scene) {
        const SceneWindow* window = scene.titled(kMainTitle);
        const SceneWidget* header = window ? window->named("header") : nullptr;
        if (!header) return {};
        const SceneWidget* title = window->find([&](const SceneWidget& widget) {
            return widget.name == "title" && window->within(widget, *header);
        });
        return title ? title->text : QString();
    }

    // The page under the header holds what its section is for.
    void expectPageFilled(const QString& stop, const QString& raw, const Scene& scene,
                          const QImage& picture) {
        const SceneWindow* window = scene.titled(kMainTitle);
        ASSERT_TRUE(window);
        // An empty page has no size to be seen by; that it is there at all is the fault.
        if (std::any_of(window->widgets.begin(), window->widgets.end(),
                        [](const SceneWidget& widget) { return widget.name.startsWith("emptyPage."); }))
            ADD_FAILURE() << stop.toStdString() << ": the " << raw.toStdString()
                          << " section opens to an empty page (no page is built for it)";
        if (const auto expected = kPageClasses.find(raw); expected != kPageClasses.end()) {
            EXPECT_TRUE(hasClass(*window, expected->second))
                << stop.toStdString() << ": the " << raw.toStdString() << " section shows no "
                << expected->second.toStdString();
        }
        const SceneWidget* content = window->named("content");
        const SceneWidget* header = window->named("header");
        ASSERT_TRUE(content && header) << stop.toStdString();
        QRect page = content->shown;
        page.setTop(header->shown.bottom() + 1);
        EXPECT_GE(spread(picture, page), kFilled) << stop.toStdString() << ": the page is blank on screen";
    }

    // The models page as an offline user meets it: PocketSphinx in use, the neural recogniser's row with
    // its download, and the install button's click answered on the page, once, whole.
    void walkModelsOffline() {
        const auto onPage = [](const Scene& scene) { return headerTitle(scene) == "Models library"; };
        const std::optional<Scene> now = waitFor(onPage);
        ASSERT_TRUE(now) << "main-models: the page is not shown";
        const SceneWindow* window = now->titled(kMainTitle);
        const auto shown = [&](const QString& name) {
            return window->find([&](const SceneWidget& widget) { return widget.name == name && widget.visible(); });
        };
        EXPECT_TRUE(shown("neural")) << "main-models: no row for the neural recogniser";
        EXPECT_TRUE(shown("speech")) << "main-models: no row for PocketSphinx";
        const SceneWidget* install = window->find([](const SceneWidget& widget) {
            return widget.name == "status" && widget.visible() && widget.text.startsWith("Install models");
        });
        ASSERT_TRUE(install) << "main-models: no install button in the header";
        click(*install);
        const auto failure = [](const Scene& scene) -> const SceneWidget* {
            const SceneWindow* main = scene.titled(kMainTitle);
            return main ? main->find([](const SceneWidget& widget) {
                return widget.name == "failure" && widget.visible();
            })
                        : nullptr;
        };
        look(
            "main-models-install-failed", [&](const Scene& scene) { return failure(scene) != nullptr; },
            [&](const Scene& scene, const QImage& picture) {
                const SceneWidget* told = failure(scene);
                EXPECT_TRUE(told->text.startsWith("Install failed: The model hub at http://127.0.0.1:9 could not be reached"))
                    << told->text.toStdString();
                EXPECT_EQ(told->text.count("could not be reached"), 1) << told->text.toStdString();
                EXPECT_GE(spread(picture, told->shown), 0.01) << "main-models: the failure is blank on screen";
            });
    }

    void walkModeEditor() {
        const std::optional<Scene> now = scene();
        const SceneWindow* window = now ? now->titled(kMainTitle) : nullptr;
        ASSERT_TRUE(window);
        const SceneWidget* modes = window->find([](const SceneWidget& widget) {
            return widget.className == "kessa::SidebarRow" && widget.text == "Modes";
        });
        ASSERT_TRUE(modes);
        click(*modes);
        const std::optional<Scene> list = waitFor([](const Scene& scene) {
            const SceneWindow* main = scene.titled(kMainTitle);
            return main && main->find([](const SceneWidget& widget) {
                return widget.className == "kessa::ModeCard";
            });
        });
        ASSERT_TRUE(list) << "mode-editor: the modes page shows no mode";
        // Every built-in mode's card is drawn once the page is shown; the message mode's opens the editor.
        const SceneWindow* main = list->titled(kMainTitle);
        const SceneWidget* card = main->find([](const SceneWidget& widget) {
            return widget.className == "kessa::ModeCard" && widget.text == "Message";
        });
        if (!card)
            card =
                main->find([](const SceneWidget& widget) { return widget.className == "kessa::ModeCard"; });
        click(*card);
        look(
            "mode-editor", [](const Scene& scene) { return hasWidget(scene, kMainTitle, "modeEditor"); },
            [&](const Scene& scene, const QImage& picture) {
                expectDrawn("mode-editor", scene, picture, kMainTitle, "modeEditor");
            });
    }

    // Right-clicks the tray icon and waits for its menu.
    std::optional<Scene> openTrayMenu() {
        const std::optional<Scene> now = scene();
        const SceneWindow* icon = now ? now->window([](const SceneWindow& window) {
            return window.className == "QSystemTrayIconSys";
        })
                                      : nullptr;
        if (!icon) {
            ADD_FAILURE() << "tray-menu: no tray icon is shown though the tray host runs";
            return std::nullopt;
        }
        // The icon is embedded in the tray host, so its place comes from the X server.
        const QString shell = runOnSession("xdotool", {"getwindowgeometry", "--shell", QString::number(icon->winId)});
        std::map<QString, int> values;
        for (const QString& line : shell.split('\n'))
            if (line.contains('=')) values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        click(QPoint(values["X"] + values["WIDTH"] / 2, values["Y"] + values["HEIGHT"] / 2), 3);
        return waitFor([](const Scene& scene) { return scene.menu() != nullptr; }, 20s);
    }

    // Opens the tray menu and chooses the item; an item that comes with a state (a meeting running) is
    // waited for, the menu opened again each time.
    bool chooseTrayItem(const QString& text) {
        QElapsedTimer waited;
        waited.start();
        QStringList texts;
        do {
            const std::optional<Scene> menu = openTrayMenu();
            if (!menu) return false;
            texts.clear();
            for (const QJsonValue& action : menu->menu()->actions) {
                const QString shown = action["text"].toString().section(QLatin1Char('\t'), 0, 0);
                texts << shown;
                if (shown != text) continue;
                const QJsonArray box = action["rect"].toArray();
                click(QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()).center());
                return true;
            }
            key("Escape");
            QTest::qWait(1000);
        } while (waited.elapsed() < std::chrono::milliseconds(kAppears).count());
        ADD_FAILURE() << "the tray menu has no item \"" << text.toStdString() << "\" (it has "
                      << texts.join(", ").toStdString() << ")";
        return false;
    }

    void walkTrayMenu() {
        if (!openTrayMenu()) return;
        look(
            "tray-menu", [](const Scene& scene) { return scene.menu() != nullptr; },
            [&](const Scene& scene, const QImage& picture) {
                const SceneWindow* menu = scene.menu();
                expectWindowDrawn("tray-menu", menu, picture);
                QStringList texts;
                // An item's keys follow its text after a tab.
                for (const QJsonValue& action : menu->actions)
                    texts << action["text"].toString().section(QLatin1Char('\t'), 0, 0);
                for (const char* item : {"Toggle Recording", "History…", "Settings…", "Record a Meeting…",
                                         "Meetings…", "Quit Kessa"})
                    EXPECT_TRUE(texts.contains(QString::fromUtf8(item)))
                        << "tray-menu: no item \"" << item << "\" in " << texts.join(", ").toStdString();
                // The offline install's failure from the models page: said once, whole, then the offer.
                const QString all = texts.join(' ');
                EXPECT_EQ(all.count("could not be reached"), 1) << all.toStdString();
                EXPECT_TRUE(texts.contains(QStringLiteral("Retry install…"))) << all.toStdString();
            });
        key("Escape");
    }

    static const SceneWindow* recorder(const Scene& scene) {
        return scene.window([](const SceneWindow& window) {
            return window.find(
                [](const SceneWidget& widget) { return widget.className == "kessa::RecorderView"; });
        });
    }

    void walkDictation() {
        target = std::make_unique<PasteTargetProcess>();
        target->command("raise");
        ASSERT_TRUE(waitUntilFront(target->pid(), 20000)) << "recorder: the paste target is not in front";
        target->command("set ");
        ASSERT_TRUE(sendKey(kControlR, true));
        feeder->queue(
            joined({silence(0.5), speak("please send the report to the whole team today"), silence(0.3)}));
        // The picture is taken while the voice is heard.
        QTest::qWait(1200);
        look(
            "recorder-dictating", [](const Scene& scene) { return recorder(scene) != nullptr; },
            [&](const Scene& scene, const QImage& picture) {
                expectWindowDrawn("recorder-dictating", recorder(scene), picture);
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return feeder->queueEmpty(); }, 60000));
        QTest::qWait(300);
        ASSERT_TRUE(sendKey(kControlR, false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !target->text().trimmed().isEmpty(); }, 90000))
            << "recorder: the dictation was not pasted into the target";
    }

    void walkMeeting() {
        if (!chooseTrayItem("Record a Meeting…")) return;
        const QString pickerTitle = "Record a Meeting Window";
        look(
            "meeting-picker", [&](const Scene& scene) { return scene.titled(pickerTitle) != nullptr; },
            [&](const Scene& scene, const QImage& picture) {
                expectWindowDrawn("meeting-picker", scene.titled(pickerTitle), picture);
            });
        const std::optional<Scene> picker = scene();
        const SceneWindow* dialog = picker ? picker->titled(pickerTitle) : nullptr;
        ASSERT_TRUE(dialog) << "meeting-picker: the window picker is not shown";
        const SceneWidget* list =
            dialog->find([](const SceneWidget& widget) { return widget.className == "QListWidget"; });
        ASSERT_TRUE(list);
        std::optional<QRect> row;
        for (const QJsonValue& item : list->items)
            if (item["text"].toString().contains("Kessa paste target")) {
                const QJsonArray box = item["rect"].toArray();
                row = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
            }
        ASSERT_TRUE(row) << "meeting-picker: the paste target is not offered";
        click(row->center());
        const std::optional<Scene> chosen = waitFor([&](const Scene& scene) {
            const SceneWindow* window = scene.titled(pickerTitle);
            const SceneWidget* record = window ? window->withText("Record") : nullptr;
            return record && record->enabled;
        });
        ASSERT_TRUE(chosen) << "meeting-picker: Record stays disabled";
        click(*chosen->titled(pickerTitle)->withText("Record"));
        ASSERT_TRUE(waitFor([&](const Scene& scene) { return !scene.titled(pickerTitle); }));
        if (!chooseTrayItem("Show the Meeting")) return;
        const Match meetingWindow = [](const Scene& scene) {
            return scene.window([](const SceneWindow& window) {
                return window.className.contains("Meeting");
            }) != nullptr;
        };
        look("meeting-window", meetingWindow, [&](const Scene& scene, const QImage& picture) {
            const SceneWindow* window =
                scene.window([](const SceneWindow& window) { return window.className.contains("Meeting"); });
            expectWindowDrawn("meeting-window", window, picture);
            for (const char* part : {"kessa::MeetingView", "kessa::FrameStage"})
                EXPECT_TRUE(window && window->find([&](const SceneWidget& widget) {
                    return widget.className == part;
                })) << "meeting-window: no "
                    << part << " is shown";
        });
        chooseTrayItem("Stop Recording the Meeting");
    }

    std::unique_ptr<PasteTargetProcess> target;
    std::unique_ptr<Feeder> feeder;
    std::set<QString> reportedSymbols;
    std::set<QString> reportedFaults;
    int stops = 0;
};

// The main window, its settings pages, the tray and the dialogs as a user who has set Kessa up meets
// them day to day, under a C locale: where the window was, the stored meeting language, the search
// that takes the first word, the vocabulary's order, the symbols and separators one can see, and the
// dialogs' titles and buttons.
class ShellWalkthroughTest : public WalkthroughTest {
  protected:
    void store(const std::function<void(QJsonObject&)>& change) {
        const QString path = QString::fromStdString((home.root() / "settings.json").string());
        QFile file(path);
        QJsonObject settings;
        if (file.open(QIODevice::ReadOnly)) settings = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        change(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
    }

    const std::map<QString, QString> kCLocale = {{"LANG", "C.UTF-8"}, {"KESSA_OPEN_WINDOW", "home"}};

    std::optional<QRect> mainFrame() {
        const std::optional<Scene> now =
            waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; });
        if (!now) return std::nullopt;
        return now->titled(kMainTitle)->rect;
    }

    // Clicks the sidebar row and waits for its page; the scene with it shown.
    std::optional<Scene> openPage(const QString& title) {
        const std::optional<Scene> now =
            waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; });
        if (!now) return std::nullopt;
        runOnSession("xdotool", {"windowactivate", "--sync", QString::number(now->titled(kMainTitle)->winId)});
        const SceneWidget* row = now->titled(kMainTitle)->find([&](const SceneWidget& widget) {
            return widget.className == "kessa::SidebarRow" && widget.text == title;
        });
        if (!row) return std::nullopt;
        click(*row);
        return waitFor([&](const Scene& scene) { return headerTitle(scene) == title; });
    }

    const SceneWidget* widgetOf(const Scene& scene, const QString& className) {
        const SceneWindow* main = scene.titled(kMainTitle);
        return main ? main->find([&](const SceneWidget& widget) { return widget.className == className; })
                    : nullptr;
    }

    static const SceneWindow* alert(const Scene& scene) {
        return scene.window([](const SceneWindow& window) { return window.className == "kessa::Alert"; });
    }
    static const SceneWindow* mainWindow(const Scene& scene) {
        return scene.window(
            [](const SceneWindow& window) { return window.title == kMainTitle && window.className != "kessa::Alert"; });
    }

    // The main window's widget with the text, scrolled into sight with the wheel; none when it is
    // not there or does not come into sight.
    std::optional<SceneWidget> scrolledTo(const QString& text) {
        for (int turn = 0; turn < 30; ++turn) {
            const std::optional<Scene> now = scene();
            const SceneWindow* main = now ? mainWindow(*now) : nullptr;
            if (!main) return std::nullopt;
            // Out of sight counts too: it is what the wheel brings in.
            const auto listed = std::find_if(main->widgets.begin(), main->widgets.end(),
                                             [&](const SceneWidget& widget) { return widget.text == text; });
            const SceneWidget* widget = listed == main->widgets.end() ? nullptr : &*listed;
            if (!widget) {
                scrollNote = "not listed";
                return std::nullopt;
            }
            scrollNote = QString("at %1,%2 %3x%4, shown %5x%6").arg(widget->rect.x()).arg(widget->rect.y())
                             .arg(widget->rect.width()).arg(widget->rect.height()).arg(widget->shown.width())
                             .arg(widget->shown.height()).toStdString();
            if (widget->shown == widget->rect || (turn > 20 && widget->visible())) return *widget;
            const QPoint middle = main->rect.center();
            runOnSession("xdotool", {"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())});
            runOnSession("xdotool", {"click", widget->rect.top() < main->rect.center().y() ? "4" : "5"});
            QTest::qWait(150);
        }
        return std::nullopt;
    }

    std::string scrollNote;

    // A delete confirmation as a user meets it: a window of its own titled "Kessa" that holds its
    // question, with Cancel and Delete drawn whole and without stock icons, Cancel the default.
    void expectConfirmation(const Scene& scene, const QString& question, const QString& informative) {
        const SceneWindow* box = alert(scene);
        ASSERT_TRUE(box) << "no alert is shown";
        EXPECT_EQ(box->title, "Kessa");
        EXPECT_TRUE(box->withText(question)) << "the alert does not ask \"" << question.toStdString() << "\"";
        EXPECT_TRUE(box->withText(informative)) << "the alert does not say \"" << informative.toStdString() << "\"";
        const SceneWidget* cancel = box->withText("Cancel");
        const SceneWidget* remove = box->withText("Delete");
        ASSERT_TRUE(cancel && remove) << "the alert lacks Cancel or Delete";
        for (const SceneWidget* button : {cancel, remove}) {
            EXPECT_TRUE(button->cut.isEmpty()) << button->text.toStdString() << ": " << button->cut.toStdString();
            EXPECT_FALSE(button->icon) << button->text.toStdString() << " carries an icon";
            EXPECT_EQ(button->shown, button->rect) << button->text.toStdString() << " is not wholly shown";
        }
        EXPECT_TRUE(cancel->isDefault) << "Return would not keep what is there";
        EXPECT_FALSE(remove->isDefault);
        EXPECT_LT(cancel->rect.x(), remove->rect.x()) << "Delete is not the last button";
        for (const SceneWidget& widget : box->widgets) {
            if (!widget.visible()) continue;
            EXPECT_TRUE(box->rect.contains(widget.shown))
                << widget.className.toStdString() << " \"" << widget.text.toStdString() << "\" lies outside the alert";
        }
        const SceneWindow* main = mainWindow(scene);
        ASSERT_TRUE(main);
        EXPECT_FALSE(main->withText(question)) << "the main window lists the alert's widgets as its own";
    }
};

TEST_F(ShellWalkthroughTest, TheMainWindowAndItsPagesFollowTheUser) {
    installModels();
    store([](QJsonObject& settings) {
        settings["onboardingCompleted"] = true;
        settings["meetingLanguage"] = "de";
        settings["vocabulary"] = QJsonArray{"Quorvel", "apple", "Banana"};
    });
    startKessa(kCLocale);

    // Where the window was put is where it opens after a restart.
    const std::optional<Scene> first = waitFor([](const Scene& scene) { return scene.titled(kMainTitle); });
    ASSERT_TRUE(first) << "the main window did not open";
    const QString window = QString::number(first->titled(kMainTitle)->winId);
    runOnSession("xdotool", {"windowmove", "--sync", window, "60", "90"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainFrame() && mainFrame()->topLeft() != first->titled(kMainTitle)->rect.topLeft(); }, 10000))
        << "the window manager did not move the main window";
    const QRect moved = *mainFrame();
    // The frame is written shortly after the move settles.
    QTest::qWait(1500);
    stopKessa();
    startKessa(kCLocale);
    look("shell-main-restarted", [](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; },
         [&](const Scene& scene, const QImage&) {
             const QRect again = scene.titled(kMainTitle)->rect;
             EXPECT_LE((again.topLeft() - moved.topLeft()).manhattanLength(), 4)
                 << "the main window opened at " << again.x() << "," << again.y() << ", not where it was left ("
                 << moved.x() << "," << moved.y() << ")";
         });

    // The stored meeting language shows as itself, whatever the recogniser offers yet.
    if (openPage("Meetings"))
        look("shell-meetings-language", [](const Scene& scene) { return headerTitle(scene) == "Meetings"; },
             [&](const Scene& scene, const QImage&) {
                 const SceneWindow* main = scene.titled(kMainTitle);
                 const SceneWidget* picker = main->find([](const SceneWidget& widget) {
                     return widget.className == "QComboBox" && widget.items.size() > 0 &&
                            widget.items[0].toObject()["text"].toString() == "Auto";
                 });
                 ASSERT_TRUE(picker) << "the meetings page shows no language picker";
                 EXPECT_EQ(picker->value, "Deutsch") << "the stored \"de\" shows as \"" << picker->value.toStdString() << "\"";
             });
    else
        ADD_FAILURE() << "the meetings page did not open";

    // Under the C locale the vocabulary still reads in a reader's order, not capitals first.
    if (openPage("Vocabulary"))
        look("shell-vocabulary-c-locale", [](const Scene& scene) { return headerTitle(scene) == "Vocabulary"; },
             [&](const Scene& scene, const QImage&) {
                 const SceneWindow* main = scene.titled(kMainTitle);
                 std::vector<const SceneWidget*> words;
                 for (const SceneWidget& widget : main->widgets)
                     if (widget.visible() && (widget.text == "Quorvel" || widget.text == "apple" || widget.text == "Banana"))
                         words.push_back(&widget);
                 std::sort(words.begin(), words.end(),
                           [](const SceneWidget* a, const SceneWidget* b) { return a->rect.y() < b->rect.y(); });
                 QStringList order;
                 for (const SceneWidget* word : words) order << word->text;
                 EXPECT_EQ(order, (QStringList{"apple", "Banana", "Quorvel"})) << order.join(", ").toStdString();
             });
    else
        ADD_FAILURE() << "the vocabulary page did not open";

    // The sound page's speaker symbols are drawn, each more than a stroke.
    if (openPage("Sound"))
        look("shell-sound", [](const Scene& scene) { return headerTitle(scene) == "Sound"; },
             [&](const Scene& scene, const QImage& picture) {
                 const SceneWindow* main = scene.titled(kMainTitle);
                 for (const char* symbol : {"speaker.wave.2", "speaker.wave.1", "speaker.slash"}) {
                     const SceneWidget* button = main->named(symbol);
                     if (!button) continue;
                     EXPECT_GE(spread(picture, button->shown), 0.06) << symbol << " is drawn too faintly to read";
                 }
             });

    // History's search takes the first word typed after it opens.
    if (chooseTrayItem("History…")) {
        const std::optional<Scene> history =
            waitFor([](const Scene& scene) { return headerTitle(scene) == "History"; });
        ASSERT_TRUE(history) << "the history page did not open";
        // Opened from the tray, history's header also has a round Back button on its left: the
        // search's is the other one.
        const SceneWindow* main = history->titled(kMainTitle);
        const SceneWidget* header = main->named("header");
        ASSERT_TRUE(header);
        const SceneWidget* search = main->find([&](const SceneWidget& widget) {
            return widget.className == "kessa::RoundIconButton" && widget.name != "back" &&
                   main->within(widget, *header);
        });
        ASSERT_TRUE(search) << "history has no search button";
        click(*search);
        runOnSession("xdotool", {"type", "--delay", "60", "quarterly"});
        const auto searchField = [](const SceneWindow& main) {
            const SceneWidget* box =
                main.find([](const SceneWidget& widget) { return widget.className == "kessa::SearchField"; });
            return box ? main.find([&](const SceneWidget& widget) {
                return widget.className == "QLineEdit" && main.within(widget, *box);
            })
                       : nullptr;
        };
        look("shell-history-search",
             [&](const Scene& scene) { return scene.titled(kMainTitle) && searchField(*scene.titled(kMainTitle)); },
             [&](const Scene& scene, const QImage&) {
                 const SceneWidget* field = searchField(*scene.titled(kMainTitle));
                 ASSERT_TRUE(field) << "the search field is not shown";
                 EXPECT_EQ(field->value, "quarterly") << "the first word typed went elsewhere";
             });
    }
}

TEST_F(ShellWalkthroughTest, TheTrayAndTheDialogsReadOnTheirBackgrounds) {
    installModels();
    store([](QJsonObject& settings) { settings["onboardingCompleted"] = true; });
    {
        MeetingStore meetings(home, false, true);
        const std::string id = meetings.createMeeting("us.zoom.Zoom", std::string("Quarterly review"),
                                                      std::chrono::system_clock::now() - 2h);
        meetings.setState(MeetingState::done, id, 1800000);
    }
    startKessa(kCLocale);
    ASSERT_TRUE(waitFor([](const Scene& scene) { return scene.titled(kMainTitle) != nullptr; }));

    // trayer's own background is light: the icon must be seen on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayIcon().has_value(); }, 20000)) << "no tray icon";
    QTest::qWait(2500);
    {
        const QRect icon = *trayIcon();
        const QImage picture = screen();
        picture.copy(icon.adjusted(-30, -4, 30, 4)).scaled(icon.width() * 8 + 480, icon.height() * 8 + 64)
            .save(pictures() + "/shell-tray-icon.png");
        // White on trayer's light grey is nearly lost: some of the icon must be dark.
        long dark = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) dark += qGray(picture.pixel(x, y)) < 110;
        EXPECT_GE(static_cast<double>(dark) / (icon.width() * icon.height()), 0.03)
            << "the tray icon does not stand out from the light tray behind it";
    }

    // The microphone submenu parts "Use system default" from the microphones by a line one can see.
    if (openTrayMenu()) {
        const std::optional<Scene> menu = scene();
        std::optional<QRect> microphones;
        for (const QJsonValue& action : menu->menu()->actions)
            if (action["submenu"].toBool() && action["text"].toString().contains("microphone", Qt::CaseInsensitive)) {
                const QJsonArray box = action["rect"].toArray();
                microphones = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
            }
        ASSERT_TRUE(microphones) << "the tray menu has no microphone submenu";
        runOnSession("xdotool", {"mousemove", "--sync", QString::number(microphones->center().x()),
                        QString::number(microphones->center().y())});
        const Match submenu = [](const Scene& scene) {
            return scene.window([](const SceneWindow& window) {
                return window.isMenu() && std::any_of(window.actions.begin(), window.actions.end(), [](const QJsonValue& action) {
                    return action["text"].toString() == "Use system default";
                });
            }) != nullptr;
        };
        look("shell-tray-microphones", submenu, [&](const Scene& scene, const QImage& picture) {
            const SceneWindow* window = scene.window([](const SceneWindow& window) {
                return window.isMenu() && std::any_of(window.actions.begin(), window.actions.end(), [](const QJsonValue& action) {
                    return action["text"].toString() == "Use system default";
                });
            });
            // Only the rows below the first: its highlight is no line.
            QRect below = window->rect;
            const QJsonArray first = window->actions[0]["rect"].toArray();
            below.setTop(first[1].toInt() + first[3].toInt());
            if (window->actions.size() > 1) {
                EXPECT_GE(thinLines(picture, below), 1) << "no separator is seen after \"Use system default\"";
            }
        });
        key("Escape");
        key("Escape");
    }

    // A meeting's delete confirmation; Return keeps the meeting.
    if (const std::optional<Scene> meetings = openPage("Meetings")) {
        const SceneWindow* main = mainWindow(*meetings);
        const SceneWidget* list = main->find([](const SceneWidget& widget) {
            return widget.className.endsWith("ListView") && !widget.items.isEmpty() &&
                   widget.items[0].toObject()["text"].toString().contains("Quarterly review");
        });
        ASSERT_TRUE(list) << "the meetings page does not list the meeting";
        const QJsonArray line = list->items[0].toObject()["rect"].toArray();
        click(QRect(line[0].toInt(), line[1].toInt(), line[2].toInt(), line[3].toInt()).center(), 3);
        const std::optional<Scene> menu = waitFor([](const Scene& scene) { return scene.menu() != nullptr; });
        ASSERT_TRUE(menu) << "the meeting's menu did not open";
        QRect remove;
        for (const QJsonValue& action : menu->menu()->actions)
            if (action["text"].toString() == "Delete…") {
                const QJsonArray box = action["rect"].toArray();
                remove = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
            }
        ASSERT_FALSE(remove.isEmpty()) << "the meeting's menu has no Delete…";
        click(remove.center());
        look("shell-meeting-delete-confirmation", [](const Scene& scene) { return alert(scene) != nullptr; },
             [&](const Scene& scene, const QImage&) {
                 expectConfirmation(scene, "Delete this meeting?",
                                    "Its transcript, frames and sound are removed from this computer.");
             });
        key("Return");
        EXPECT_TRUE(waitFor([](const Scene& scene) { return alert(scene) == nullptr; })) << "Return left the alert open";
        {
            MeetingStore meetings(home, true, true);
            EXPECT_EQ(meetings.meetings().size(), 1u) << "Return deleted the meeting";
        }
    } else {
        ADD_FAILURE() << "the meetings page did not open";
    }

    // The last mode cannot be deleted, so a user who deletes one first makes one more: the header's
    // round button opens the new mode's editor.
    const std::optional<Scene> modes = openPage("Modes");
    ASSERT_TRUE(modes);
    const SceneWindow* modesWindow = modes->titled(kMainTitle);
    const SceneWidget* modesHeader = modesWindow->named("header");
    ASSERT_TRUE(modesHeader);
    const SceneWidget* create = modesWindow->find([&](const SceneWidget& widget) {
        return widget.className == "kessa::RoundIconButton" && modesWindow->within(widget, *modesHeader);
    });
    ASSERT_TRUE(create) << "the modes page has no button to create a mode";
    click(*create);
    ASSERT_TRUE(waitFor([](const Scene& scene) { return hasWidget(scene, kMainTitle, "modeEditor"); }));
    look("shell-mode-editor", [](const Scene& scene) { return hasWidget(scene, kMainTitle, "modeEditor"); });

    // Its apps menu parts the running apps (here the paste target) from "Add a site…" by a line one
    // can see.
    const PasteTargetProcess app;
    const std::optional<Scene> before = scene();
    ASSERT_TRUE(before && mainWindow(*before));
    runOnSession("xdotool", {"windowactivate", "--sync", QString::number(mainWindow(*before)->winId)});
    const std::optional<SceneWidget> add = scrolledTo("Add apps and sites");
    ASSERT_TRUE(add) << "the mode editor has no apps menu in sight";
    click(*add);
    const Match addMenu = [](const Scene& scene) {
        const SceneWindow* menu = scene.menu();
        return menu && !menu->actions.isEmpty() && menu->actions.last()["text"].toString() == "Add a site…";
    };
    look("shell-mode-add-menu", addMenu, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow* menu = scene.menu();
        if (menu->actions.size() < 2) return;
        const QJsonArray last = menu->actions.last()["rect"].toArray();
        const QJsonArray before = menu->actions[menu->actions.size() - 2]["rect"].toArray();
        QRect gap = menu->rect;
        gap.setTop(before[1].toInt() + before[3].toInt() - 1);
        gap.setBottom(last[1].toInt());
        EXPECT_GE(thinLines(picture, gap), 1) << "no separator is seen before \"Add a site…\"";
    });
    key("Escape");

    // The new mode's delete confirmation; Delete removes the mode and leaves the editor.
    const std::optional<SceneWidget> advanced = scrolledTo("Advanced settings");
    ASSERT_TRUE(advanced) << "the mode editor has no advanced settings";
    click(*advanced);
    const std::optional<SceneWidget> removeMode = scrolledTo("Delete this mode");
    ASSERT_TRUE(removeMode) << "the mode editor has no delete button in sight: " << scrollNote;
    click(*removeMode);
    look("shell-mode-delete-confirmation", [](const Scene& scene) { return alert(scene) != nullptr; },
         [&](const Scene& scene, const QImage&) {
             const SceneWindow* box = alert(scene);
             const SceneWidget* question = box ? box->find([](const SceneWidget& widget) {
                 return widget.name == "alertText";
             }) : nullptr;
             ASSERT_TRUE(question) << "the alert asks nothing";
             EXPECT_TRUE(question->text.startsWith("Delete ") && question->text.endsWith("?")) << question->text.toStdString();
             expectConfirmation(scene, question->text, "The mode file is removed. Your recordings stay in History.");
         });
    const std::optional<Scene> asked = scene();
    const SceneWindow* box = asked ? alert(*asked) : nullptr;
    ASSERT_TRUE(box);
    click(*box->withText("Delete"));
    EXPECT_TRUE(waitFor([](const Scene& scene) {
        return alert(scene) == nullptr && mainWindow(scene) && !mainWindow(scene)->named("modeEditor");
    })) << "Delete did not remove the mode";
}

TEST_F(WalkthroughTest, EveryStopOfANewUsersWalkIsReachableAndDrawnWhole) {
    installModels();
    startKessa();
    bool finished = walkOnboarding(1);
    if (!finished) {
        // The rest of onboarding is still seen, each step opened straight away.
        stopKessa();
        startKessa({{"KESSA_OPEN_WELCOME", "6"}});
        walkOnboarding(6);
    }
    openMainWindow(finished);
    walkMainWindow();
    walkModelsOffline();
    walkModeEditor();
    walkTrayMenu();
    walkDictation();
    // The history section has no row of its own until it is open: the tray's History… opens it.
    if (chooseTrayItem("History…"))
        look(
            "main-history", [](const Scene& scene) { return headerTitle(scene) == "History"; },
            [&](const Scene& scene, const QImage& picture) {
                expectPageFilled("main-history", "history", scene, picture);
            });
    walkMeeting();
}

// The Mini recorder, a live meeting and the record prompt, each on a kessa of its own with onboarding
// already done.
class MeetingsWalkthroughTest : public WalkthroughTest {
  protected:
    void startWithSettings(const QJsonObject& extra) {
        QJsonObject settings = extra;
        settings["onboardingCompleted"] = true;
        QDir().mkpath(QString::fromStdString(home.root().string()));
        QFile file(QString::fromStdString((home.root() / "settings.json").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        startKessa();
    }

    static const SceneWidget* widgetOf(const SceneWindow& window, const QString& className) {
        return window.find([&](const SceneWidget& widget) { return widget.className == className; });
    }
    static const SceneWindow* windowWith(const Scene& scene, const QString& className) {
        return scene.window([&](const SceneWindow& window) {
            return window.className == className || widgetOf(window, className) != nullptr;
        });
    }
    static int countWithin(const SceneWindow& window, const SceneWidget& outer, const QString& className) {
        return static_cast<int>(std::count_if(window.widgets.begin(), window.widgets.end(), [&](const SceneWidget& w) {
            return w.className == className && w.visible() && window.within(w, outer);
        }));
    }
    // The pill's buttons shown under the pointer.
    static int miniButtons(const Scene& scene) {
        const SceneWindow* window = windowWith(scene, "kessa::MiniRecorder");
        const SceneWidget* mini = window ? widgetOf(*window, "kessa::MiniRecorder") : nullptr;
        return mini ? countWithin(*window, *mini, "kessa::SymbolButton") : 0;
    }

    bool alive() const { return kessa && kessa->state() == QProcess::Running; }

    static const SceneWindow* meetingWindow(const Scene& scene) {
        return scene.window([](const SceneWindow& window) { return window.className == "kessa::MeetingWindow"; });
    }
    // The transcript's list in the meeting window: its rows and the part of it on screen.
    struct Transcript {
        QRect shown;
        std::vector<QRect> rows;
    };
    static std::optional<Transcript> transcript(const Scene& scene) {
        const SceneWindow* window = meetingWindow(scene);
        const SceneWidget* card = window ? widgetOf(*window, "kessa::TranscriptCard") : nullptr;
        if (!card) return std::nullopt;
        const SceneWidget* list = window->find([&](const SceneWidget& widget) {
            return widget.className == "QListView" && window->within(widget, *card);
        });
        if (!list || !list->visible()) return std::nullopt;
        Transcript found{list->shown, {}};
        for (const QJsonValue& item : list->items) {
            const QJsonArray box = item["rect"].toArray();
            found.rows.emplace_back(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
        }
        return found;
    }

    // Records the paste target's window from the tray and opens its meeting window.
    bool recordTheTarget() {
        const bool tray = waitFor([](const Scene& scene) {
                              return scene.window([](const SceneWindow& window) {
                                  return window.className == "QSystemTrayIconSys";
                              }) != nullptr;
                          }).has_value();
        if (!tray || !chooseTrayItem("Record a Meeting…")) return false;
        const QString pickerTitle = "Record a Meeting Window";
        const std::optional<Scene> picker =
            waitFor([&](const Scene& scene) { return scene.titled(pickerTitle) != nullptr; });
        const SceneWindow* dialog = picker ? picker->titled(pickerTitle) : nullptr;
        const SceneWidget* list = dialog ? widgetOf(*dialog, "QListWidget") : nullptr;
        if (!list) {
            ADD_FAILURE() << "the window picker is not shown";
            return false;
        }
        std::optional<QRect> row;
        for (const QJsonValue& item : list->items)
            if (item["text"].toString().contains("Kessa paste target")) {
                const QJsonArray box = item["rect"].toArray();
                row = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
            }
        if (!row) {
            ADD_FAILURE() << "the picker does not offer the paste target";
            return false;
        }
        click(row->center());
        const std::optional<Scene> chosen = waitFor([&](const Scene& scene) {
            const SceneWindow* window = scene.titled(pickerTitle);
            const SceneWidget* record = window ? window->withText("Record") : nullptr;
            return record && record->enabled;
        });
        if (!chosen) {
            ADD_FAILURE() << "Record stays disabled in the picker";
            return false;
        }
        click(*chosen->titled(pickerTitle)->withText("Record"));
        if (!waitFor([&](const Scene& scene) { return !scene.titled(pickerTitle); })) return false;
        if (!chooseTrayItem("Show the Meeting")) return false;
        return waitFor([](const Scene& scene) { return meetingWindow(scene) != nullptr; }).has_value();
    }
};

TEST_F(MeetingsWalkthroughTest, TheMiniPillOpensUnderARestingPointerAndStaysOpen) {
    startWithSettings({{"recorderStyle", "mini"}});
    const std::optional<Scene> idle = waitFor([](const Scene& scene) {
        const SceneWindow* window = windowWith(scene, "kessa::MiniRecorder");
        return window && widgetOf(*window, "kessa::MiniRecorder")->visible();
    });
    ASSERT_TRUE(idle) << "the Mini recorder is not shown";
    EXPECT_EQ(miniButtons(*idle), 0) << "the idle pill is a bare bar";
    // The pill slides down into place as it appears: a pointer put on it before it has come to rest is
    // left above it.
    std::optional<QRect> before;
    std::optional<QRect> rest;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(300);
            const std::optional<Scene> now = scene();
            const SceneWindow* window = now ? windowWith(*now, "kessa::MiniRecorder") : nullptr;
            const std::optional<QRect> place =
                window ? std::optional(widgetOf(*window, "kessa::MiniRecorder")->shown) : std::nullopt;
            if (place && place == before) rest = place;
            before = place;
            return rest.has_value() || !alive();
        },
        20000))
        << "the Mini recorder does not come to rest";
    // The bar is the top middle of the view.
    const QPoint bar(rest->center().x(), rest->top() + 4);
    runOnSession("xdotool", {"mousemove", "--sync", QString::number(bar.x()), QString::number(bar.y())});
    look("mini-hover", [](const Scene& scene) { return miniButtons(scene) == 3; },
         [&](const Scene& scene, const QImage& picture) {
             expectWindowDrawn("mini-hover", windowWith(scene, "kessa::MiniRecorder"), picture);
         });
    // Resting there: the pill stays open and kessa stays up.
    QElapsedTimer rested;
    rested.start();
    while (rested.elapsed() < 22000) {
        QTest::qWait(1000);
        ASSERT_TRUE(alive()) << "kessa ended " << rested.elapsed() << " ms into the rest on the pill";
    }
    if (!look("mini-hover-rested", [](const Scene& scene) { return miniButtons(scene) == 3; }))
        if (const std::optional<Scene> now = scene())
            if (const SceneWindow* window = windowWith(*now, "kessa::MiniRecorder"))
                for (const SceneWidget& widget : window->widgets)
                    ADD_FAILURE() << "shown: " << widget.className.toStdString() << " " << widget.name.toStdString()
                                  << " \"" << widget.text.toStdString() << "\" at " << widget.shown.x() << ","
                                  << widget.shown.y() << " " << widget.shown.width() << "x" << widget.shown.height();
    ASSERT_TRUE(alive());
    // Away from the pill it is a bar again.
    runOnSession("xdotool", {"mousemove", "--sync", "20", "400"});
    EXPECT_TRUE(waitFor([](const Scene& scene) { return miniButtons(scene) == 0; }, 10s))
        << "the pill stays open with the pointer gone";
}

TEST_F(MeetingsWalkthroughTest, ALiveMeetingKeepsItsNewestLineInSightAndBoxesWhatItsWindowShows) {
    installModels();
    startWithSettings({});
    target = std::make_unique<PasteTargetProcess>();
    target->command("set Quarterly roadmap review");
    ASSERT_TRUE(recordTheTarget());
    // The meeting window on the left, the recorded window beside it, both in full sight.
    const std::optional<Scene> opened = scene();
    ASSERT_TRUE(opened && meetingWindow(*opened));
    const QString window = QString::number(meetingWindow(*opened)->winId);
    runOnSession("xdotool", {"windowsize", "--sync", window, "780", "720"});
    runOnSession("xdotool", {"windowmove", "--sync", window, "0", "40"});
    const QString shown = runOnSession("xdotool", {"search", "--onlyvisible", "--pid", QString::number(target->pid())}).section('\n', 0, 0);
    runOnSession("xdotool", {"windowmove", "--sync", shown, "790", "120"});
    runOnSession("xdotool", {"windowactivate", "--sync", shown});

    // Lines said one after another, more than the list holds.
    const std::vector<std::string> sentences = {
        "good morning everyone thank you for joining",         "let us start with the quarterly roadmap",
        "the first item is the launch date for the new app",   "we moved the launch by one week",
        "the second item is the budget for the next quarter",  "marketing asked for two more people",
        "the third item is the support backlog",               "we closed forty tickets last week",
        "the fourth item is the hiring plan",                  "two interviews are set for friday",
        "the last item is the team offsite in march",          "please send your ideas by monday",
        "any other questions before we close",                 "thank you all and have a good day"};
    std::vector<float> voice = silence(0.5);
    for (const std::string& sentence : sentences) {
        const std::vector<float> said = speak(sentence);
        voice.insert(voice.end(), said.begin(), said.end());
        const std::vector<float> pause = silence(1.6);
        voice.insert(voice.end(), pause.begin(), pause.end());
    }
    feeder->queue(voice);

    // While they arrive, the newest is always in sight once it has come.
    size_t most = 0;
    QStringList misses;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 240000 && alive()) {
        QTest::qWait(1500);
        const std::optional<Scene> now = scene();
        const auto list = now ? transcript(*now) : std::nullopt;
        if (!list || list->rows.empty()) continue;
        // A line that just came may still be sliding in.
        if (list->rows.size() > most) {
            most = list->rows.size();
            continue;
        }
        if (!list->shown.contains(list->rows.back()))
            misses << QString("%1 rows: the newest at %2, the list shows %3..%4")
                          .arg(list->rows.size())
                          .arg(list->rows.back().top())
                          .arg(list->shown.top())
                          .arg(list->shown.bottom());
        if (feeder->queueEmpty() && most >= 10) break;
    }
    ASSERT_TRUE(alive());
    QTest::qWait(4000);
    const std::optional<Scene> last = scene();
    const auto list = last ? transcript(*last) : std::nullopt;
    ASSERT_TRUE(list) << "the meeting window shows no transcript";
    ASSERT_GE(list->rows.size(), 10u) << "too few lines were heard to fill the list";
    EXPECT_FALSE(list->shown.contains(list->rows.front())) << "the list holds every line: nothing to follow";
    EXPECT_TRUE(list->shown.contains(list->rows.back())) << "the newest line is below the list";
    EXPECT_TRUE(misses.isEmpty()) << misses.join("; ").toStdString();

    // At the live end the stage boxes the lines read on the recorded window and offers their text.
    look("meeting-live-end",
         [](const Scene& scene) {
             const SceneWindow* window = meetingWindow(scene);
             const SceneWidget* stage = window ? widgetOf(*window, "kessa::FrameStage") : nullptr;
             return stage && countWithin(*window, *stage, "QAbstractButton") > 0 &&
                    window->withText("Copy text") && window->withText("Copy text")->visible();
         },
         [&](const Scene& scene, const QImage& picture) {
             const SceneWindow* window = meetingWindow(scene);
             expectWindowDrawn("meeting-live-end", window, picture);
             const SceneWidget* live = window->withText("Live");
             EXPECT_TRUE(live && live->visible()) << "meeting-live-end: the window is not at the live end";
         });
    chooseTrayItem("Stop Recording the Meeting");
}

TEST_F(MeetingsWalkthroughTest, TheRecordPromptShowsItsWholeInvitation) {
    installModels();
    startWithSettings({{"meetingDetection", "notify"}});
    // A program called zoom that listens to the microphone is a Zoom call to the detector. pacat takes
    // its direction from the name it is started by, so the copy called zoom is told to record; without
    // that it plays its input, a stream the detector rightly passes over.
    const QString zoom = QString::fromStdString((folder / "zoom").string());
    ASSERT_TRUE(QFile::copy("/usr/bin/pacat", zoom));
    QProcess call;
    call.setProcessEnvironment(sessionEnvironment());
    call.setStandardOutputFile(QProcess::nullDevice());
    call.start(zoom, {"--record", "--raw"});
    ASSERT_TRUE(call.waitForStarted(10000));
    const Match prompt = [](const Scene& scene) { return windowWith(scene, "kessa::MeetingPromptView") != nullptr; };
    look("record-prompt", prompt, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow* window = windowWith(scene, "kessa::MeetingPromptView");
        expectWindowDrawn("record-prompt", window, picture);
        const SceneWidget* title = window->withText("Zoom is in a call");
        const SceneWidget* invitation = window->withText("Record this meeting? Let the others know.");
        ASSERT_TRUE(title && invitation) << "record-prompt: the title or the invitation is missing";
        EXPECT_TRUE(invitation->cut.isEmpty()) << "record-prompt: " << invitation->cut.toStdString();
        EXPECT_LE(invitation->textRect.top() - title->textRect.bottom(), 4)
            << "record-prompt: the title and the invitation are far apart";
        EXPECT_TRUE(window->withText("Not now") && window->withText("Record"));
    });
    if (const std::optional<Scene> now = scene())
        if (const SceneWindow* window = windowWith(*now, "kessa::MeetingPromptView"))
            if (const SceneWidget* later = window->withText("Not now")) click(*later);
    EXPECT_TRUE(waitFor([&](const Scene& scene) { return !prompt(scene); }, 10s)) << "Not now leaves the prompt up";
    call.terminate();
    if (!call.waitForFinished(5000)) {
        call.kill();
        call.waitForFinished();
    }
}

}  // namespace
}  // namespace kessa::test
