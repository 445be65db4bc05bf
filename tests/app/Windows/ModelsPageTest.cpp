#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <fstream>

#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Windows/ModelsPage.h"
#include "KessaCore/Base/Bytes.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/ModelFolders.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Status = Engines::Status;

void fill(const fs::path& file, std::size_t bytes = 1) {
    test::writeFile(file, std::string(bytes, 'x'));
}

void install(const LocalModels& models, const std::set<std::string>& keys) {
    test::installModelFiles(models.home(), keys);
}

class ModelsPageTest : public ::testing::Test {
  protected:
    ModelsPageTest() {
        home.prepare();
        model =
            std::make_unique<KessaModel>(home, Settings(), std::vector<Mode>{},
                                         LoginItem(temp / "autostart" / "k.desktop", "/opt/kessa", "Kessa"));
    }

    std::unique_ptr<ModelsPage> makePage() {
        ModelsPage::Actions actions{[this] { ++installs; },
                                    [this] {
                                        ++statusReads;
                                        return status;
                                    },
                                    [this] { return LocalModels(home, inUse.repo); }, recogniser};
        auto page = std::make_unique<ModelsPage>(*model, actions);
        page->reveal = [this](const fs::path& folder) { revealed.push_back(folder); };
        return page;
    }

    // Shows the page and waits for the walk its showing starts.
    void showAndSettle(ModelsPage& page) {
        test::layOut(page, 700);
        ASSERT_TRUE(test::waitUntil([&] { return !page.walking(); }));
    }

    QWidget* rowOf(ModelsPage& page, const std::string& key) {
        return page.findChild<QWidget*>(QString::fromStdString(key));
    }
    QWidget* actionOf(ModelsPage& page, const std::string& key) {
        QWidget* row = rowOf(page, key);
        return row ? row->findChild<QWidget*>("action") : nullptr;
    }
    QString statusText(ModelsPage& page) {
        QWidget* state = page.findChild<QWidget*>("status");
        if (auto* button = qobject_cast<QAbstractButton*>(state)) return button->text();
        // A capsule is drawn; its accessible text is its painted text.
        return state ? state->accessibleName() : QString();
    }

    test::TempFolder temp;
    KessaHome home{temp / "home"};
    LocalModels models{home, RewriteModel::fast().repo};
    std::unique_ptr<KessaModel> model;
    Status status = Status::missing();
    RewriteModel inUse = RewriteModel::fast();
    int installs = 0;
    int statusReads = 0;
    std::vector<fs::path> revealed;
    // Unset: the page reads the folder.
    std::function<std::optional<RecogniserInfo>()> recogniser;
};

// Each recogniser has its row: the neural one named from its configuration and measured by its own
// two files, PocketSphinx by its own beside them; the one the engines run says "In use".
TEST_F(ModelsPageTest, EachRecogniserHasItsRowWithItsOwnFilesAndState) {
    install(models, {"speech", "vad", "keywords", "speakers", RewriteModel::fast().id});
    const fs::path config = models.parakeetDirectory() / LocalModels::kNeuralConfigFile;
    const fs::path weights = models.parakeetDirectory() / LocalModels::kNeuralWeightsFile;
    fill(config, 5'000);
    fill(weights, 2'000'000);
    fill(models.parakeetDirectory() / LocalModels::kDictionaryFile, 1'000'000);
    recogniser = [&] {
        return std::optional<RecogniserInfo>(
            RecogniserInfo{"Parakeet TDT 0.6B v2", true, false, {config, weights}, {}, true});
    };
    status = Status::ready();
    auto page = makePage();
    showAndSettle(*page);
    auto entry = [&](const std::string& key) {
        for (const ModelsPage::Entry& e : page->entries())
            if (e.key == key) return e;
        ADD_FAILURE() << "no row " << key;
        return ModelsPage::Entry{};
    };
    auto capsule = [&](const std::string& key) {
        auto* c = qobject_cast<StatusCapsule*>(actionOf(*page, key));
        return c ? c->accessibleName() : QString();
    };
    EXPECT_EQ(page->entries().front().key, "neural");
    EXPECT_EQ(entry("neural").name, "Parakeet TDT 0.6B v2");
    EXPECT_EQ(entry("neural").role, "Turns your voice into text, in English");
    EXPECT_TRUE(entry("neural").installed);
    EXPECT_EQ(capsule("neural"), "In use");
    const std::int64_t neural = page->sizes().at("neural");
    EXPECT_GE(neural, 2'005'000);
    EXPECT_LT(neural, 2'200'000) << "the fallback's files are not counted";
    EXPECT_EQ(entry("speech").name, "PocketSphinx");
    EXPECT_TRUE(entry("speech").installed);
    EXPECT_EQ(actionOf(*page, "speech"), nullptr) << "installed, and not in use";
    EXPECT_EQ(page->sizes().at("speech"), diskBytes(sphinxRecogniser(models).files));
    EXPECT_EQ(page->sizes().at("speech") + neural, ModelsPage::size(models.parakeetDirectory()));

    // Only the fallback: the neural row is there, not installed, with its download.
    fs::remove(config);
    fs::remove(weights);
    recogniser = [&] {
        RecogniserInfo loaded = sphinxRecogniser(models);
        loaded.loaded = true;
        return std::optional<RecogniserInfo>(loaded);
    };
    status = Status::missing();
    page = makePage();
    showAndSettle(*page);
    EXPECT_EQ(entry("neural").name, "Parakeet TDT 0.6B v3");
    EXPECT_EQ(entry("neural").role, "Turns your voice into text, in 25 languages");
    EXPECT_FALSE(entry("neural").installed);
    auto* download = qobject_cast<QAbstractButton*>(actionOf(*page, "neural"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->toolTip().startsWith("Install (")) << download->toolTip().toStdString();
    EXPECT_EQ(capsule("speech"), "In use");
    EXPECT_EQ(statusText(*page), "Install models (about 2.51 GB)") << "the header's size is the neural row's";

    // While installing, the row says so.
    status = Status::installing("Speech model", 0.3);
    page->poll();
    EXPECT_EQ(capsule("neural"), "Installing");
    EXPECT_EQ(capsule("speech"), "In use");
}

// Neural files that a load could not use, as the program leaves them: the row names the failure in one
// sentence (the load's own in its tooltip), offers to install it again, and the header counts it.
TEST_F(ModelsPageTest, ANeuralModelThatDidNotLoadIsToldAndOfferedAgain) {
    install(models, {"speech", "neural", "vad", "keywords", "speakers", RewriteModel::fast().id});
    // The engines run PocketSphinx once the neural files are marked.
    recogniser = [&] {
        auto installed = installedRecogniser(models);
        if (installed && !installed->neural) installed->loaded = true;
        return installed;
    };
    status = Status::ready();
    auto page = makePage();
    showAndSettle(*page);
    EXPECT_EQ(statusText(*page), "Ready");
    EXPECT_EQ(actionOf(*page, "neural"), nullptr) << "files not yet tried are taken as they are";

    const std::string sentence =
        "The speech model could not be loaded: the tensor joint.pred.weight holds a value that is not a "
        "number.";
    test::writeFile(models.parakeetDirectory() / LocalModels::kNeuralLoadFailureFile, sentence + "\n");
    status = Status::missing();  // the header offers the install again
    page->poll();
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    const auto entries = page->entries();
    const ModelsPage::Entry& neural = entries.front();
    ASSERT_EQ(neural.key, "neural");
    EXPECT_FALSE(neural.installed);
    EXPECT_EQ(neural.role, kNeuralLoadFailedText);
    EXPECT_EQ(neural.detail, sentence);
    auto* role = rowOf(*page, "neural")->findChild<QLabel*>("role");
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->text().toStdString(), kNeuralLoadFailedText);
    EXPECT_EQ(role->parentWidget()->toolTip().toStdString(), sentence);
    auto* again = qobject_cast<QAbstractButton*>(actionOf(*page, "neural"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->toolTip(), "Install again (2.51 GB)");
    EXPECT_EQ(statusText(*page), "Install models (about 2.51 GB)");
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    auto* sphinx = qobject_cast<StatusCapsule*>(actionOf(*page, "speech"));
    ASSERT_NE(sphinx, nullptr);
    EXPECT_EQ(sphinx->accessibleName(), "In use");
    test::savePicture(*page, "models-neural-did-not-load");
}

// A failed installation started from the header or elsewhere is told beside the button that tries
// again, in the note's place, whole: nothing is inserted above the list.
TEST_F(ModelsPageTest, AFailedInstallationIsToldOnThePageWrapped) {
    install(models, {"speech", "vad"});
    const std::string message =
        "Install failed: The model hub at https://huggingface.co could not be reached: Couldn't resolve host "
        "name.";
    status = Status::failed(message);
    auto page = makePage();
    test::layOut(*page, 520);
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    auto* failure = page->findChild<QLabel*>("failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text().toStdString(), message);
    EXPECT_TRUE(failure->wordWrap());
    EXPECT_LE(failure->mapTo(page.get(), QPoint(failure->width(), 0)).x(), page->width())
        << "inside the page";
    EXPECT_GT(failure->height(), failure->fontMetrics().height()) << "wrapped onto more lines at this width";
    auto* button = qobject_cast<QAbstractButton*>(page->findChild<QWidget*>("status"));
    ASSERT_NE(button, nullptr);
    EXPECT_LT(button->mapTo(page.get(), QPoint(button->width(), 0)).x(),
              failure->mapTo(page.get(), QPoint()).x())
        << "beside the button";
    EXPECT_EQ(page->findChild<QLabel*>("note"), nullptr) << "the failure takes the note's place";
    const int firstRow = rowOf(*page, "neural")->mapTo(page.get(), QPoint()).y();
    test::savePicture(*page, "models-install-failed");

    status = Status::installing("Preparing", 0);
    page->poll();
    EXPECT_EQ(page->findChild<QLabel*>("failure"), nullptr) << "gone once a new try runs";
    EXPECT_GE(rowOf(*page, "neural")->mapTo(page.get(), QPoint()).y(), firstRow - 20)
        << "the list moved up by more than the failure's extra lines";
}

// A download started from a row answers in that row: the step and its percentage where the button
// was, then the failure under the row's name, wrapped, with the header's note left in place.
TEST_F(ModelsPageTest, ARowsDownloadShowsItsProgressAndItsFailureInThatRow) {
    install(models, {"speech", "vad", "keywords", "speakers"});
    status = Status::missing();
    auto page = makePage();
    test::layOut(*page, 560);
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    const QPoint rowAt = rowOf(*page, "neural")->mapTo(page.get(), QPoint());
    auto* download = qobject_cast<QAbstractButton*>(actionOf(*page, "neural"));
    ASSERT_NE(download, nullptr);
    status = Status::installing("Speech model", 0.42);
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    auto* progress = qobject_cast<StatusCapsule*>(actionOf(*page, "neural"));
    ASSERT_NE(progress, nullptr) << "the clicked row shows no progress at once";
    EXPECT_EQ(progress->accessibleName(), "Speech model 42%");
    EXPECT_EQ(qobject_cast<StatusCapsule*>(actionOf(*page, RewriteModel::fast().id)), nullptr)
        << "only the clicked row shows the progress";

    const std::string message =
        "Install failed: The model hub at http://127.0.0.1:9 could not be reached: Couldn't connect to "
        "server.";
    status = Status::failed(message);
    page->poll();
    auto* failure = rowOf(*page, "neural")->findChild<QLabel*>("failure");
    ASSERT_NE(failure, nullptr) << "the row does not tell the failure";
    EXPECT_EQ(failure->text().toStdString(), message);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_GE(failure->height(), failure->heightForWidth(failure->width())) << "cut";
    EXPECT_GT(failure->height(), failure->fontMetrics().height()) << "wrapped onto more lines at this width";
    EXPECT_LE(failure->mapTo(page.get(), QPoint(failure->width(), 0)).x(), page->width())
        << "inside the page";
    EXPECT_EQ(rowOf(*page, "neural")->mapTo(page.get(), QPoint()), rowAt) << "the clicked row moved";
    // The rows below make room for its lines (the page grows as its scroll area lets it).
    EXPECT_TRUE(test::waitUntil([&] {
        test::layOut(*page, 560);
        return rowOf(*page, "speech")->mapTo(page.get(), QPoint()).y() >=
               failure->mapTo(page.get(), QPoint(0, failure->height())).y();
    })) << "the failure runs over the next row";
    EXPECT_NE(page->findChild<QLabel*>("note"), nullptr) << "the header keeps its note";
    ASSERT_EQ(page->findChildren<QLabel*>("failure").size(), 1) << "the failure is told once";
    ASSERT_NE(qobject_cast<QAbstractButton*>(actionOf(*page, "neural")), nullptr) << "no way to try again";
    test::savePicture(*page, "models-row-install-failed");

    // Started from the header, the next failure is the header's.
    auto* header = qobject_cast<QAbstractButton*>(page->findChild<QWidget*>("status"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_EQ(rowOf(*page, "neural")->findChild<QLabel*>("failure"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("failure")->text().toStdString(), message);
}

// PocketSphinx files that are there but did not load (cut short): never "In use", the load's failure
// named in the row, and its download offered to copy them again.
TEST_F(ModelsPageTest, PocketSphinxThatDidNotLoadIsNeverInUseAndIsOfferedAgain) {
    install(models, {"speech", "vad", "keywords", "speakers"});
    test::writeFile(models.parakeetDirectory() / LocalModels::kSphinxLoadFailureFile,
                    std::string(LocalModels::kSphinxLoadFailedText) + "\n");
    // What the engines report for a recogniser whose load failed: installed, not loaded.
    recogniser = [&] { return installedRecogniser(models); };
    status = Status::failed(LocalModels::kSphinxLoadFailedText);
    auto page = makePage();
    showAndSettle(*page);
    auto* role = rowOf(*page, "speech")->findChild<QLabel*>("role");
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->text(), "Did not load: its files are damaged");
    EXPECT_EQ(role->parentWidget()->toolTip().toStdString(), LocalModels::kSphinxLoadFailedText);
    EXPECT_EQ(qobject_cast<StatusCapsule*>(actionOf(*page, "speech")), nullptr) << "shown in use";
    auto* again = qobject_cast<QAbstractButton*>(actionOf(*page, "speech"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->toolTip().startsWith("Install again")) << again->toolTip().toStdString();
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    // Copied again, the files load: then it is in use.
    recogniser = [&] {
        RecogniserInfo loaded = sphinxRecogniser(models);
        loaded.loaded = true;
        return std::optional<RecogniserInfo>(loaded);
    };
    fs::remove(models.parakeetDirectory() / LocalModels::kSphinxLoadFailureFile);
    status = Status::ready();
    page = makePage();
    showAndSettle(*page);
    auto* inUse = qobject_cast<StatusCapsule*>(actionOf(*page, "speech"));
    ASSERT_NE(inUse, nullptr);
    EXPECT_EQ(inUse->accessibleName(), "In use");
}

TEST_F(ModelsPageTest, EstimatesCountWhatIsMissing) {
    struct Case {
        const char* name;
        std::set<std::string> installed;
        QString header;
    };
    const std::string fast = RewriteModel::fast().id;
    const std::vector<Case> cases = {
        {"nothing installed", {}, "Install models (about 2.89 GB)"},
        {"all but the voice detector", {"speech", "neural", "keywords", "speakers", fast}, "Install models"},
        {"only the speakers missing", {"speech", "neural", "vad", "keywords", fast}, "Install models"},
        {"only the keywords missing",
         {"speech", "neural", "vad", "speakers", fast},
         "Install models (about 10 MB)"},
        {"only the neural recogniser missing",
         {"speech", "vad", "keywords", "speakers", fast},
         "Install models (about 2.51 GB)"},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        home = KessaHome(folder.path());
        home.prepare();
        install(LocalModels(home, ""), c.installed);
        auto page = makePage();
        showAndSettle(*page);
        EXPECT_EQ(statusText(*page), c.header) << c.name;
        for (const ModelsPage::Entry& entry : page->entries()) {
            EXPECT_EQ(entry.installed, c.installed.count(entry.key) > 0) << c.name << " " << entry.key;
            auto* round = qobject_cast<QAbstractButton*>(actionOf(*page, entry.key));
            if (!entry.choice && !entry.installed) {
                ASSERT_NE(round, nullptr) << c.name << " " << entry.key;
                // Nothing to download names no size.
                const QString size = c.header.mid(22).chopped(1);
                EXPECT_EQ(round->toolTip(), size.isEmpty() ? "Install" : "Install (" + size + ")") << c.name;
            }
            if (!entry.choice && entry.installed && !entry.inUse) {
                EXPECT_EQ(actionOf(*page, entry.key), nullptr) << entry.key;
            }
        }
    }
}

TEST_F(ModelsPageTest, StatusViewByStatus) {
    const std::vector<std::pair<Status, QString>> cases = {
        {Status::installing("Preparing", 0), "Preparing 0%"},
        {Status::installing("Language model", 0.999), "Language model 99%"},
        {Status::installing("Speech model", std::nan("")), "Speech model 0%"},
        {Status::installing("Speech model", 7), "Speech model 100%"},
        {Status::loading(), "Loading"},
        {Status::ready(), "Ready"},
        {Status::failed("no network"), "Install models (about 2.89 GB)"},
    };
    for (const auto& [given, expected] : cases) {
        status = given;
        auto page = makePage();
        showAndSettle(*page);
        page->poll();
        EXPECT_EQ(statusText(*page), expected) << expected.toStdString();
        const bool busy = given.kind == Status::Kind::installing || given.kind == Status::Kind::loading;
        EXPECT_EQ(page->isBusy(), busy);
        // Every round download button is disabled while busy.
        for (auto* round : page->findChildren<QAbstractButton*>("action"))
            EXPECT_EQ(round->isEnabled(), !busy) << expected.toStdString();
    }
}

TEST_F(ModelsPageTest, LanguageRowsMoveFromUseToSwitchingToInUse) {
    install(models,
            {"speech", "vad", "keywords", "speakers", RewriteModel::fast().id, RewriteModel::careful().id});
    status = Status::ready();
    auto page = makePage();
    showAndSettle(*page);
    auto capsule = [&](const std::string& key) {
        auto* c = qobject_cast<StatusCapsule*>(actionOf(*page, key));
        return c ? c->accessibleName() : QString();
    };
    EXPECT_EQ(capsule(RewriteModel::fast().id), "In use");
    auto* use = qobject_cast<QPushButton*>(actionOf(*page, RewriteModel::careful().id));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), "Use");
    EXPECT_EQ(use->toolTip(), "Every mode rewrites with this model from now on");
    Settings before = model->settings();
    QTest::mouseClick(use, Qt::LeftButton);
    before.languageModelID = RewriteModel::careful().id;
    EXPECT_EQ(SettingsStore(home).load(), before);
    EXPECT_EQ(capsule(RewriteModel::careful().id), "Switching");
    inUse = RewriteModel::careful();
    status = Status::loading();
    page->poll();
    status = Status::ready();
    page->poll();
    EXPECT_EQ(capsule(RewriteModel::careful().id), "In use");
    ASSERT_NE(qobject_cast<QPushButton*>(actionOf(*page, RewriteModel::fast().id)), nullptr);
}

TEST_F(ModelsPageTest, RoundButtonOfAMissingModelChoosesAndInstalls) {
    auto page = makePage();
    showAndSettle(*page);
    auto* round = qobject_cast<QAbstractButton*>(actionOf(*page, RewriteModel::careful().id));
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->toolTip(), "Install and use; the model in use keeps rewriting until it is ready");
    // Only the circle takes clicks.
    QTest::mouseClick(round, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(installs, 0);
    QTest::mouseClick(round, Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(model->settings().languageModelID, RewriteModel::careful().id);
    auto* chosen = qobject_cast<QAbstractButton*>(actionOf(*page, RewriteModel::careful().id));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->toolTip(),
              "Install (" +
                  QString::fromStdString(
                      Bytes::text(2'510'000'000 + 37'000'000 + 10'000'000 + RewriteModel::careful().bytes)) +
                  ")");
}

TEST_F(ModelsPageTest, FolderSizesFollowLinksAndSurviveBrokenOnes) {
    test::TempFolder outside;
    const fs::path large = outside / "weights.bin";
    fill(large, 3'000'000);
    const fs::path folder = temp / "model";
    fill(folder / "small", 10);
    fs::create_symlink(large, folder / "link-to-weights");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_symlink(folder / "loop-b", folder / "loop-a");
    fs::create_symlink(folder / "loop-a", folder / "loop-b");
    fs::create_directory_symlink(folder, folder / "self");
    const std::int64_t small = ModelsPage::size(folder / "small");  // not a folder: nothing to walk
    EXPECT_EQ(small, 0);
    const std::int64_t total = ModelsPage::size(folder);
    EXPECT_GE(total, 3'000'000);
    EXPECT_LT(total, 3'200'000);
    EXPECT_EQ(ModelsPage::size(temp / "absent"), 0);
}

TEST_F(ModelsPageTest, PollingWalksOnChangesAndStopsWhenHidden) {
    install(models, {"speech", "vad"});
    status = Status::ready();
    auto page = makePage();
    showAndSettle(*page);
    EXPECT_EQ(page->walks(), 1);
    ASSERT_TRUE(page->sizes().count("speech"));
    EXPECT_GT(page->sizes().at("speech"), 0);
    ASSERT_NE(rowOf(*page, "speech")->findChild<QLabel*>("size"), nullptr);

    // Nothing changed: no walk.
    page->poll();
    page->poll();
    EXPECT_EQ(page->walks(), 1);

    // A folder deleted while shown loses its row state and size at the next poll.
    fs::remove_all(models.parakeetDirectory());
    page->poll();
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    EXPECT_EQ(page->walks(), 2);
    EXPECT_EQ(page->sizes().at("speech"), 0);
    EXPECT_EQ(rowOf(*page, "speech")->findChild<QLabel*>("size"), nullptr);

    // While installing every poll walks, but never two walks at once.
    status = Status::installing("Speech model", 0.5);
    page->poll();
    EXPECT_TRUE(page->walking() || page->walks() == 3);
    const int reads = statusReads;
    const int walks = page->walks();
    if (page->walking()) {
        page->poll();
        EXPECT_EQ(page->walks(), walks);
        EXPECT_EQ(statusReads, reads);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    page->poll();
    EXPECT_EQ(page->walks(), walks + 1);

    // Hidden, the timer stops.
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    page->hide();
    const int hiddenReads = statusReads;
    test::settle(2300);
    EXPECT_EQ(statusReads, hiddenReads);
    // Shown again, it walks once more and polls every second.
    page->show();
    ASSERT_TRUE(test::waitUntil([&] { return statusReads >= hiddenReads + 2; }, 5000));
}

TEST_F(ModelsPageTest, ShowInFolderOnlyForInstalledModels) {
    install(models, {"speech"});
    auto page = makePage();
    showAndSettle(*page);
    std::unique_ptr<QMenu> installed(page->contextMenu("speech"));
    ASSERT_EQ(installed->actions().size(), 1);
    EXPECT_EQ(installed->actions().at(0)->text(), "Show in Folder");
    installed->actions().at(0)->trigger();
    EXPECT_EQ(revealed, std::vector<fs::path>{models.parakeetDirectory()});
    std::unique_ptr<QMenu> missing(page->contextMenu("keywords"));
    EXPECT_TRUE(missing->isEmpty());
}

TEST_F(ModelsPageTest, WithoutAFileManagerTheParentFolderIsOpened) {
    // A recording xdg-open first in PATH; no session bus, so no file manager.
    const fs::path bin = temp / "bin";
    const fs::path seen = temp / "seen";
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + seen.string() + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + path);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray::fromStdString((temp / "no-bus").string()));
    const fs::path folder = temp / "Models dir" / "parakeet-ultra";
    ModelsPage::revealInFolder(folder);
    qputenv("PATH", path);
    if (bus.isEmpty()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(seen) && fs::file_size(seen) > 0; }, 5000));
    EXPECT_EQ(test::readFile(seen),
              (bin / "xdg-open").string() + "\nfile://" + (temp / "Models%20dir").string() + "\n");
}

TEST_F(ModelsPageTest, CreditsAndPictures) {
    auto page = makePage();
    showAndSettle(*page);
    auto* credits = page->findChild<QLabel*>("credits");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->textFormat(), Qt::MarkdownText);
    EXPECT_TRUE(credits->text().contains("[Apache 2.0](https://www.apache.org/licenses/LICENSE-2.0)"));
    test::savePicture(*page, "models-nothing-installed");
    status = Status::installing("Language model", 0.42);
    install(models, {"speech", "vad", "keywords", "speakers"});
    page->poll();
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    EXPECT_EQ(statusText(*page), "Language model 42%");
    test::savePicture(*page, "models-installing");
    install(models, {RewriteModel::fast().id});
    status = Status::ready();
    page->poll();
    ASSERT_TRUE(test::waitUntil([&] { return !page->walking(); }));
    test::savePicture(*page, "models-ready");
}

}  // namespace
}  // namespace kessa
