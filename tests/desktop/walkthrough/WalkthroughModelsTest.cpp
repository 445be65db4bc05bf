// The real kessa where a user meets its models and its disk: onboarding's models step offline, speech
// model files that were cut short, a download started from a row of the Models page, and a dictation
// on a full disk. Each stop is pictured from the X server into tests/desktop/pictures and checked
// through kessa's window inspector.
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
#include <functional>
#include <set>

#include "Kessa/Engines/Install/ModelInstaller.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "desktop/walkthrough/Scene.h"
#include "engines/Install/FakeHub.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/DesktopSession.h"
#include "support/RunningKessa.h"
#include "support/SessionProcess.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"

namespace kessa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Match = std::function<bool(const Scene&)>;

constexpr unsigned kControlR = 105;
constexpr int kSpeechRate = 16000;
// Long enough for a loaded two-core machine; nothing here measures time.
constexpr auto kAppears = 60s;
constexpr auto kSettles = 700ms;

const QString kWelcomeTitle = "Welcome to Kessa";
const QString kMainTitle = "Kessa";

const SceneWidget* shownNamed(const SceneWindow& window, const QString& name) {
    return window.find([&](const SceneWidget& widget) { return widget.name == name && widget.visible(); });
}

// A widget named `name` inside the Models page's row `row`.
const SceneWidget* inRow(const SceneWindow& window, const QString& row, const QString& name) {
    const SceneWidget* line = shownNamed(window, row);
    if (!line) return nullptr;
    return window.find([&](const SceneWidget& widget) {
        return widget.name == name && widget.visible() && window.within(widget, *line);
    });
}

class ModelsWalkthroughTest : public RunningKessaTest {
  protected:
    void SetUp() override { enterSoundSession(); }

    // Waits for the stop, pictures the screen, checks that no text is cut or overlaps, then runs the
    // stop's own checks on what was pictured. The scene pictured, or none when the stop never came.
    std::optional<Scene> look(const QString& stop, const Match& ready,
                              const std::function<void(const Scene&, const QImage&)>& checks = {}) {
        SCOPED_TRACE(stop.toStdString());
        if (!waitFor(ready)) {
            ADD_FAILURE() << stop.toStdString() << ": the stop never appeared";
            return std::nullopt;
        }
        QTest::qWait(static_cast<int>(kSettles.count()));
        const std::optional<Scene> seen = waitFor(ready, 10s);
        if (!seen) {
            ADD_FAILURE() << stop.toStdString() << ": the stop went away";
            return std::nullopt;
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage picture =
            screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
        QDir().mkpath(kessa::test::paths::testPictures);
        const QString file = QString("%1/walk-models-%2.png").arg(kessa::test::paths::testPictures, stop);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
        for (const QString& fault : cutTexts(*seen) + overlappingTexts(*seen))
            ADD_FAILURE() << stop.toStdString() << ": " << fault.toStdString();
        if (checks) checks(*seen, picture);
        return seen;
    }

    static const SceneWindow* main(const Scene& scene) { return scene.titled(kMainTitle); }
};

// Offline, from a fresh data folder: the speech models land, the language model's download fails, and
// the step says dictation is ready with Continue enabled, without a restart. The step's size is the
// Models page's, and the failure stays under the sphere's ring.
TEST_F(ModelsWalkthroughTest, OnboardingsModelsStepOfflineReachesReadyForDictation) {
    writeSettings({});
    startKessa({{"KESSA_OPEN_WELCOME", "5"}});
    const auto step = [](const Scene& scene) { return scene.titled(kWelcomeTitle); };
    const std::optional<Scene> first = look("onboarding-missing", [&](const Scene& scene) {
        const SceneWindow* window = step(scene);
        return window && window->withText("Download the models");
    });
    ASSERT_TRUE(first);
    const SceneWindow* window = step(*first);
    const SceneWidget* message = window->named("message");
    ASSERT_TRUE(message) << "the step says nothing";
    EXPECT_TRUE(message->text.startsWith("About 2.89 GB, once.")) << message->text.toStdString();
    click(window->withText("Download the models")->center());

    const Match ready = [&](const Scene& scene) {
        const SceneWindow* now = step(scene);
        const SceneWidget* primary = now ? now->named("primary") : nullptr;
        return primary && primary->enabled && now->withText("Ready for dictation on this computer.") &&
               now->withText("Try again");
    };
    look("onboarding-offline-ready", ready, [&](const Scene& scene, const QImage&) {
        const SceneWindow* now = step(scene);
        const SceneWidget* failure = now->find([](const SceneWidget& widget) {
            return widget.visible() && widget.text.startsWith("Install failed: ");
        });
        ASSERT_TRUE(failure) << "the download's failure is not named";
        const SceneWidget* ring = now->named("modelsRing");
        ASSERT_TRUE(ring);
        EXPECT_GE(failure->shown.top(), ring->shown.bottom()) << "the failure climbs into the sphere's ring";
        const SceneWidget* size = now->named("message");
        ASSERT_TRUE(size);
        // Only the neural recogniser and the language model are still to come, as the Models page says.
        EXPECT_TRUE(size->text.startsWith("About 2.84 GB, once.")) << size->text.toStdString();
    });
    const LocalModels models(home, RewriteModel::fast().repo);
    EXPECT_TRUE(models.hasSpeech());
}

// Speech model files cut short (as a full disk or a killed copy leaves them): the Models page never
// says "In use" for PocketSphinx that did not load and names why; installing again from its row copies
// the Debian files back and it loads. The same files cut again are replaced by `kessa --install-models`.
TEST_F(ModelsWalkthroughTest, CutSpeechFilesAreNamedAndReplacedByInstallingAgain) {
    installModels();
    const LocalModels models(home, RewriteModel::fast().repo);
    ASSERT_TRUE(models.hasSpeech());
    const fs::path folder = models.parakeetDirectory();
    const auto cut = [&] {
        fs::resize_file(folder / LocalModels::kLanguageModelFile, 1000);
        fs::resize_file(folder / LocalModels::kAcousticModelFolder / "means", 100);
    };
    cut();
    writeSettings({{"onboardingCompleted", true}});
    startKessa({{"KESSA_OPEN_WINDOW", "models"}});
    const auto sphinxFailed = [](const Scene& scene) {
        const SceneWindow* window = main(scene);
        const SceneWidget* role = window ? inRow(*window, "speech", "role") : nullptr;
        return role && role->text.startsWith("Did not load");
    };
    const std::optional<Scene> broken =
        look("models-cut-speech-files", sphinxFailed, [&](const Scene& scene, const QImage&) {
            const SceneWindow* window = main(scene);
            const SceneWidget* action = inRow(*window, "speech", "action");
            ASSERT_TRUE(action) << "PocketSphinx's row offers nothing";
            EXPECT_NE(action->text, "In use") << "a model that did not load is shown in use";
            EXPECT_TRUE(action->enabled && action->className != "kessa::StatusCapsule")
                << action->className.toStdString() << " is no download button";
        });
    ASSERT_TRUE(broken);
    click(inRow(*main(*broken), "speech", "action")->center());
    const auto sphinxInUse = [](const Scene& scene) {
        const SceneWindow* window = main(scene);
        const SceneWidget* action = window ? inRow(*window, "speech", "action") : nullptr;
        return action && action->text == "In use";
    };
    look("models-speech-files-replaced", sphinxInUse, [&](const Scene& scene, const QImage&) {
        const SceneWidget* role = inRow(*main(scene), "speech", "role");
        ASSERT_TRUE(role);
        EXPECT_EQ(role->text, "Turns your voice into text offline, in English");
        // The neural model's download failed offline: told, but not in the row that was mended.
        EXPECT_FALSE(inRow(*main(scene), "speech", "failure"));
        EXPECT_TRUE(shownNamed(*main(scene), "failure")) << "the download's failure is not told";
    });
    EXPECT_EQ(
        fs::file_size(folder / LocalModels::kLanguageModelFile),
        fs::file_size(fs::path("/usr/share/pocketsphinx/model/en-us") / LocalModels::kLanguageModelFile));
    stopKessa();

    cut();
    const QString printed = installModels();
    EXPECT_TRUE(printed.startsWith("Offline speech model   0%")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("Offline speech model 100%\nOffline speech model"))
        << printed.toStdString();
    EXPECT_EQ(fs::file_size(folder / LocalModels::kAcousticModelFolder / "means"),
              fs::file_size(fs::path("/usr/share/pocketsphinx/model/en-us/en-us/means")));
}

// A download started from a model's row answers in that row: its progress, then its failure, with the
// rows above it where they were. The hub is a slow one on this computer that lists the model's weights
// but never serves them.
TEST_F(ModelsWalkthroughTest, ARowsDownloadShowsItsProgressAndFailureInThatRow) {
    installModels();
    writeSettings({{"onboardingCompleted", true}});
    FakeHub hub(RewriteModel::fast().repo);
    hub.addSingleFileModel();
    hub.addSpeechModel(ModelInstaller::kSpeechModelRepo);
    hub.notServed.insert("model.safetensors");
    // Long enough for the row to be seen and pictured before the failure; nothing here measures time.
    hub.delayMilliseconds = 4000;
    startKessa({{"KESSA_OPEN_WINDOW", "models"}, {"KESSA_HUB_URL", QString::fromStdString(hub.url())}});
    const auto offered = [](const Scene& scene) {
        const SceneWindow* window = main(scene);
        const SceneWidget* action = window ? inRow(*window, "neural", "action") : nullptr;
        const SceneWidget* sphinx = window ? inRow(*window, "speech", "action") : nullptr;
        return action && action->enabled && sphinx && sphinx->text == "In use";
    };
    const std::optional<Scene> before = waitFor(offered);
    ASSERT_TRUE(before) << "the neural row offers no download";
    const QRect rowBefore = shownNamed(*main(*before), "neural")->shown;
    const QRect sphinxBefore = shownNamed(*main(*before), "speech")->shown;
    click(inRow(*main(*before), "neural", "action")->center());
    const auto progressHere = [](const Scene& scene) {
        const SceneWindow* window = main(scene);
        const SceneWidget* action = window ? inRow(*window, "neural", "action") : nullptr;
        return action && action->text.endsWith('%');
    };
    look("models-row-download-progress", progressHere, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow* window = main(scene);
        const SceneWidget* progress = inRow(*window, "neural", "action");
        EXPECT_GE(spread(picture, progress->shown), 0.01) << "the progress is blank on screen";
        EXPECT_EQ(shownNamed(*window, "neural")->shown.top(), rowBefore.top()) << "the clicked row moved";
        EXPECT_TRUE(shownNamed(*window, "note")) << "the header's note gave way to the progress";
    });
    const auto failedHere = [](const Scene& scene) {
        const SceneWindow* window = main(scene);
        return window && inRow(*window, "neural", "failure");
    };
    look("models-row-download-failed", failedHere, [&](const Scene& scene, const QImage& picture) {
        const SceneWindow* window = main(scene);
        const SceneWidget* failure = inRow(*window, "neural", "failure");
        EXPECT_TRUE(failure->text.startsWith("Install failed: ")) << failure->text.toStdString();
        EXPECT_GE(spread(picture, failure->shown), 0.01) << "the failure is blank on screen";
        EXPECT_EQ(shownNamed(*window, "neural")->shown.top(), rowBefore.top()) << "the clicked row moved";
        EXPECT_EQ(shownNamed(*window, "speech")->shown.left(), sphinxBefore.left());
        // Nothing told above the list: the header keeps its note.
        EXPECT_TRUE(shownNamed(*window, "note")) << "the header's note gave way to something else";
    });
}

// The data folder's disk is full (a preloaded layer fails every write below it with ENOSPC, as the
// kernel does on a full file system, and says no block is free). A dictation is still pasted; the pill
// says it was not kept in History because the disk is full and then closes; Home says so too, and
// meetings name the full disk.
TEST_F(ModelsWalkthroughTest, OnAFullDiskADictationIsPastedAndToldNotKept) {
    installModels();
    writeSettings({{"onboardingCompleted", true}, {"recorderStyle", "mini"}});
    // A first start while there is room writes the modes and the meetings database, as a user's earlier
    // days did; the disk fills up afterwards.
    startKessa({{"KESSA_OPEN_WINDOW", "home"}});
    ASSERT_TRUE(waitFor([](const Scene& scene) { return main(scene) != nullptr; })) << "kessa did not start";
    stopKessa();
    fs::create_directories(home.recordings());
    const std::map<QString, QString> full = {
        {"LD_PRELOAD", kessa::test::paths::fullDiskLibrary},
        {"KESSA_FULL_DISK", QString::fromStdString(fs::canonical(home.root()).string())},
        {"KESSA_OPEN_WINDOW", "home"}};
    startKessa(full);
    const auto problem = [](const Scene& scene) -> const SceneWidget* {
        const SceneWindow* window = main(scene);
        return window ? window->find([](const SceneWidget& widget) {
            return widget.visible() && widget.className == "QLabel" &&
                   widget.text.startsWith("Meetings are off: ");
        })
                      : nullptr;
    };
    look(
        "full-disk-meetings-off", [&](const Scene& scene) { return problem(scene) != nullptr; },
        [&](const Scene& scene, const QImage&) {
            EXPECT_EQ(problem(scene)->text,
                      "Meetings are off: the disk is full. Free some space on it, then start Kessa again.");
        });

    pactl({"set-source-mute", "mic", "0"});
    Feeder feeder("vmic", kSpeechRate, Feeder::kSpeechLatencyMs);
    PasteTargetProcess target;
    target.command("raise");
    ASSERT_TRUE(waitUntilFront(target.pid(), 20000)) << "the paste target is not in front";
    target.command("set ");
    ASSERT_TRUE(sendKey(kControlR, true));
    feeder.queue(
        joined({silence(0.5), speak("please send the report to the whole team today"), silence(0.3)}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return feeder.queueEmpty(); }, 60000));
    QTest::qWait(300);
    ASSERT_TRUE(sendKey(kControlR, false));
    const auto pill = [](const Scene& scene) -> const SceneWidget* {
        const SceneWindow* window = scene.window([](const SceneWindow& each) {
            return each.find(
                [](const SceneWidget& widget) { return widget.className == "kessa::MiniRecorder"; });
        });
        return window ? shownNamed(*window, "notKept") : nullptr;
    };
    look(
        "full-disk-pill", [&](const Scene& scene) { return pill(scene) != nullptr; },
        [&](const Scene& scene, const QImage& picture) {
            EXPECT_EQ(pill(scene)->text, "Pasted, not kept: disk full");
            EXPECT_GE(spread(picture, pill(scene)->shown), 0.01);
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !target.text().trimmed().isEmpty(); }, 30000))
        << "nothing was pasted";
    // The pill closes by itself; the main window keeps the news.
    EXPECT_TRUE(waitFor([&](const Scene& scene) { return pill(scene) == nullptr; }, 30s)) << "the pill stays";
    const auto notKept = [](const Scene& scene) -> const SceneWidget* {
        const SceneWindow* window = main(scene);
        return window ? window->find([](const SceneWidget& widget) {
            return widget.visible() && widget.text.startsWith("Your last dictation was pasted but not kept");
        })
                      : nullptr;
    };
    runOnSession("xdotool", {"search", "--name", "^Kessa$", "windowactivate"});
    look(
        "full-disk-home", [&](const Scene& scene) { return notKept(scene) != nullptr; },
        [&](const Scene& scene, const QImage&) {
            EXPECT_TRUE(notKept(scene)->text.contains("the disk is full"))
                << notKept(scene)->text.toStdString();
        });
    EXPECT_TRUE(fs::is_empty(home.recordings())) << "a recording was written on a full disk";
}

}  // namespace
}  // namespace kessa::test
