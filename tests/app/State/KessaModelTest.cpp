#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <chrono>
#include <thread>

#include "Kessa/State/KessaModel.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
using test::settle;
using test::waitUntil;
namespace fs = std::filesystem;
using namespace std::chrono;

RecordingMeta record(const std::string& id, int minute) {
    RecordingMeta meta;
    meta.id = id;
    meta.date = sys_days(year(2026) / 3 / 4) + hours(10) + minutes(minute);
    meta.modeKey = "message";
    meta.modeName = "Message";
    meta.rawText = "hello";
    meta.finalText = "Hello.";
    meta.outcome = {Outcome::Kind::plain};
    meta.voiceModelID = "parakeet-ultra";
    return meta;
}

std::vector<std::string> ids(const std::vector<RecordingMeta>& records) {
    std::vector<std::string> result;
    for (const RecordingMeta& r : records) result.push_back(r.id);
    return result;
}

using test::FileStamp;
using test::stamp;

class KessaModelTest : public ::testing::Test {
  protected:
    KessaModelTest() {
        home.prepare();
        modes = ModeStore(home).load().modes;
        model = std::make_unique<KessaModel>(home, Settings(), modes, loginItem());
    }

    LoginItem loginItem() const {
        return LoginItem(temp / "config" / "autostart" / "app.kessa.Kessa.desktop", "/opt/Kessa App/kessa",
                         "Kessa");
    }

    // Saves fail while a folder stands where the file goes (tests run as root, so modes would not stop them).
    void blockSettings() {
        fs::remove(home.settingsFile());
        fs::create_directories(home.settingsFile() / "blocked");
    }
    void unblockSettings() { fs::remove_all(home.settingsFile()); }

    test::TempFolder temp;
    KessaHome home{temp / "home"};
    std::vector<Mode> modes;
    std::unique_ptr<KessaModel> model;
};

TEST_F(KessaModelTest, UnchangedSettingsWriteAndSendNothing) {
    model->update([](Settings& s) { s.soundVolume = 0.25; });
    ASSERT_TRUE(fs::exists(home.settingsFile()));
    const FileStamp before = stamp(home.settingsFile());
    model->setProblem("Meetings are off: the disk is full.");

    QSignalSpy settingsSpy(model.get(), &KessaModel::settingsChanged);
    QSignalSpy problemSpy(model.get(), &KessaModel::problemChanged);
    std::this_thread::sleep_for(milliseconds(20));
    model->update([](Settings& s) { s.soundVolume = 0.25; });
    model->update([](Settings&) {});

    EXPECT_EQ(stamp(home.settingsFile()), before);
    EXPECT_EQ(settingsSpy.count(), 0);
    EXPECT_EQ(problemSpy.count(), 0);
    EXPECT_EQ(model->problem(), "Meetings are off: the disk is full.");

    // A real change saves and clears a problem set elsewhere.
    model->update([](Settings& s) { s.soundVolume = 0.5; });
    EXPECT_EQ(settingsSpy.count(), 1);
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(SettingsStore(home).load().soundVolume, 0.5);
}

TEST_F(KessaModelTest, FailedSettingsSaveKeepsTheOldValueAndSaysWhy) {
    blockSettings();
    QSignalSpy settingsSpy(model.get(), &KessaModel::settingsChanged);
    model->update([](Settings& s) { s.pasteResult = false; });

    EXPECT_TRUE(model->settings().pasteResult);
    EXPECT_EQ(settingsSpy.count(), 0);
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("Settings could not be saved: ")) << *model->problem();
    EXPECT_GT(model->problem()->size(), std::string("Settings could not be saved: ").size());

    unblockSettings();
    model->update([](Settings& s) { s.pasteResult = false; });
    EXPECT_FALSE(model->settings().pasteResult);
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(KessaModelTest, NewModesTakeFreshKeys) {
    const Mode first = model->createMode();
    const Mode second = model->createMode();
    EXPECT_EQ(first.key, "new-mode");
    EXPECT_EQ(second.key, "new-mode-2");
    EXPECT_EQ(second.name, "New mode");
    EXPECT_EQ(second.languageModelID, "qwen3-0.6b");
    EXPECT_EQ(second.iconName, "sparkles");
    EXPECT_TRUE(second.useApplicationContext);
    EXPECT_TRUE(fs::exists(home.modes() / "new-mode.json"));
    EXPECT_TRUE(fs::exists(home.modes() / "new-mode-2.json"));
    EXPECT_EQ(model->modes(), ModeStore(home).load().modes);
    EXPECT_EQ(model->modes().size(), modes.size() + 2);
}

TEST_F(KessaModelTest, DeletingTheActiveModeMovesToTheFirstAndTheLastLeavesTheKey) {
    model->update([](Settings& s) { s.activeModeKey = "message"; });
    const Mode active =
        *std::find_if(modes.begin(), modes.end(), [](const Mode& m) { return m.key == "message"; });
    model->remove(active);
    ASSERT_FALSE(model->modes().empty());
    EXPECT_EQ(model->settings().activeModeKey, model->modes().front().key);
    EXPECT_EQ(SettingsStore(home).load().activeModeKey, model->modes().front().key);

    std::string lastKey;
    while (!model->modes().empty()) {
        const Mode next = model->modes().back();
        lastKey = next.key;
        model->update([&](Settings& s) { s.activeModeKey = next.key; });
        model->remove(next);
        ASSERT_EQ(model->problem(), std::nullopt);
    }
    EXPECT_EQ(model->settings().activeModeKey, lastKey);
}

TEST_F(KessaModelTest, ModeFailuresSayWhichAndKeepTheModes) {
    Mode blocked = model->createMode();
    fs::remove(home.modes() / "new-mode.json");
    fs::create_directories(home.modes() / "new-mode.json" / "blocked");
    blocked.name = "Renamed";
    const std::vector<Mode> before = model->modes();
    model->save(blocked);
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("The mode could not be saved: ")) << *model->problem();
    EXPECT_EQ(model->modes(), before);

    // Deleting a mode that has no file fails; a successful delete leaves an earlier problem in place.
    Mode ghost = blocked;
    ghost.key = "ghost";
    model->remove(ghost);
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("The mode could not be deleted: ")) << *model->problem();
    const std::string problem = *model->problem();
    model->remove(model->modes().front());
    EXPECT_EQ(model->problem(), problem);

    // A successful save clears it.
    Mode fine = model->modes().front();
    fine.instructions = "Short.";
    model->save(fine);
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(KessaModelTest, ReloadOvertakenByAnAddedRecordingStartsOverAndKeepsIt) {
    HistoryStore store(home);
    store.save(record("20260304-100100-aaaa", 1), {}, 16000);
    store.save(record("20260304-100200-bbbb", 2), {}, 16000);
    QSignalSpy revisions(model.get(), &KessaModel::historyRevisionChanged);

    model->reloadHistory();
    model->reloadHistory();  // dropped: one listing at a time
    // Let the listing finish on its worker while its result waits for the loop.
    std::this_thread::sleep_for(milliseconds(200));
    const RecordingMeta fresh = record("20260304-100300-cccc", 3);
    store.save(fresh, {}, 16000);
    model->added(fresh);
    EXPECT_EQ(ids(model->recordings()), std::vector<std::string>{fresh.id});
    EXPECT_EQ(model->historyRevision(), 1);

    ASSERT_TRUE(waitUntil([&] { return model->recordings().size() == 3; }));
    settle();
    EXPECT_EQ(
        ids(model->recordings()),
        (std::vector<std::string>{"20260304-100300-cccc", "20260304-100200-bbbb", "20260304-100100-aaaa"}));
    EXPECT_EQ(model->historyRevision(), 2);
    EXPECT_EQ(revisions.count(), 2);

    // A reload that finds the same history publishes nothing.
    model->reloadHistory();
    settle(300);
    EXPECT_EQ(model->historyRevision(), 2);
}

TEST_F(KessaModelTest, AddingAKnownRecordingMovesItToTheHead) {
    model->added(record("20260304-100100-aaaa", 1));
    model->added(record("20260304-100200-bbbb", 2));
    RecordingMeta again = record("20260304-100100-aaaa", 1);
    again.finalText = "Changed.";
    model->added(again);
    EXPECT_EQ(ids(model->recordings()),
              (std::vector<std::string>{"20260304-100100-aaaa", "20260304-100200-bbbb"}));
    EXPECT_EQ(model->recordings().front().finalText, "Changed.");
    EXPECT_EQ(model->historyRevision(), 3);
}

TEST_F(KessaModelTest, DeletingRecordingsKeepsTheFailuresAndSaysSo) {
    HistoryStore store(home);
    const RecordingMeta kept = record("20260304-100100-aaaa", 1);
    const RecordingMeta gone = record("20260304-100200-bbbb", 2);
    store.save(kept, {}, 16000);
    store.save(gone, {}, 16000);
    model->added(kept);
    model->added(gone);
    const std::int64_t revision = model->historyRevision();

    model->deleteRecordings({gone.id, "../settings.json"});
    ASSERT_TRUE(waitUntil([&] { return model->historyRevision() == revision + 1; }));
    EXPECT_EQ(ids(model->recordings()), std::vector<std::string>{kept.id});
    EXPECT_FALSE(fs::exists(store.folder() / gone.id));
    EXPECT_EQ(model->problem(),
              "A recording could not be deleted: \"../settings.json\" does not name a recording.");

    // Nothing to delete still counts as a change of the history.
    model->deleteRecordings({});
    ASSERT_TRUE(waitUntil([&] { return model->historyRevision() == revision + 2; }));
    EXPECT_EQ(ids(model->recordings()), std::vector<std::string>{kept.id});
}

TEST_F(KessaModelTest, EmptyOrUnreadableHistoryShowsEmptyWithoutAMessage) {
    model->added(record("20260304-100100-aaaa", 1));
    fs::remove_all(home.recordings());
    test::writeFile(home.recordings(), "not a folder");
    model->reloadHistory();
    ASSERT_TRUE(waitUntil([&] { return model->recordings().empty(); }));
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(KessaModelTest, LaunchAtLoginWritesTheEntryAndRemovesIt) {
    const fs::path entry = model->loginItem().file();
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->settings().launchAtLogin);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(test::readFile(entry).find("\nExec=\"/opt/Kessa App/kessa\" --at-login\n"), std::string::npos);

    model->setLaunchAtLogin(false);
    EXPECT_FALSE(model->settings().launchAtLogin);
    EXPECT_FALSE(fs::exists(entry));
    // Removing an entry that is not there is fine.
    EXPECT_NO_THROW(model->setLaunchAtLogin(false));
}

TEST_F(KessaModelTest, FailedSaveAfterRegisteringPutsTheEntryBack) {
    const fs::path entry = model->loginItem().file();
    blockSettings();
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->settings().launchAtLogin);
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_TRUE(model->problem());
    EXPECT_TRUE(model->problem()->starts_with("Settings could not be saved: "));

    // Unregistering with a failing save brings the same entry back.
    unblockSettings();
    model->setLaunchAtLogin(true);
    const std::string written = test::readFile(entry);
    blockSettings();
    model->setLaunchAtLogin(false);
    EXPECT_TRUE(model->settings().launchAtLogin);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(test::readFile(entry), written);
}

TEST_F(KessaModelTest, EntryThatCannotBeWrittenReachesTheCallerAndChangesNothing) {
    test::writeFile(temp / "config" / "autostart", "a file where the folder goes");
    EXPECT_THROW(model->setLaunchAtLogin(true), Error);
    EXPECT_FALSE(model->settings().launchAtLogin);
    EXPECT_FALSE(fs::exists(home.settingsFile()));
    EXPECT_EQ(model->problem(), std::nullopt);
}

}  // namespace
}  // namespace kessa
