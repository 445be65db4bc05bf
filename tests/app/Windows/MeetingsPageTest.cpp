#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "Kessa/Design/PillButton.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/MeetingsPage.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/RetentionTitle.h"
#include "KessaCore/Meetings/View/MeetingViewRules.h"
#include "app/Meetings/ScriptedMeetingRecorder.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using namespace std::chrono;
using State = AbstractMeetingRecorder::State;

class MeetingsPageTest : public test::WindowsFixture {
  protected:
    MeetingsPageTest() { recorder.appNames["us.zoom.Zoom"] = "Zoom"; }

    // A meeting written with the store's own writes, in the given state.
    std::string meeting(MeetingState state, std::optional<std::string> title, system_clock::duration age,
                        std::optional<std::int64_t> durationMs = std::nullopt) {
        const auto started = time_point_cast<seconds>(system_clock::now() - age);
        const std::string id = store.createMeeting("us.zoom.Zoom", title, started);
        if (state != MeetingState::recording || durationMs) store.setState(state, id, durationMs);
        return id;
    }
    MeetingsPage& page() {
        if (!page_) {
            page_ = std::make_unique<MeetingsPage>(
                *model, recorder, [this](const std::string& id) { opened.push_back(id); },
                [this](const std::string& id) { closed.push_back(id); },
                MeetingLanguages::choices(languages));
            test::layOut(*page_, 588);
        }
        return *page_;
    }
    QRect lineRect(int row) { return page().list()->visualRect(page().list()->model()->index(row, 0)); }
    const MeetingRow& row(int index) { return page().meetings().at(static_cast<size_t>(index)); }
    QLabel* card(const char* name) { return page().recordCard()->findChild<QLabel*>(name); }
    QStringList cardButtons() {
        QStringList texts;
        for (auto* button : page().recordCard()->findChildren<QAbstractButton*>()) texts << button->text();
        return texts;
    }
    // The open title field (a closed one lingers, hidden, until it is deleted).
    QLineEdit* titleField() {
        for (auto* field : page().list()->viewport()->findChildren<QLineEdit*>("meetingName"))
            if (!field->isHidden()) return field;
        return nullptr;
    }

    MeetingStore store{home, false, true};
    test::ScriptedMeetingRecorder recorder{store};
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    std::vector<std::string> languages{"en", "es", "el"};  // the recogniser's
    std::unique_ptr<MeetingsPage> page_;
};

TEST_F(MeetingsPageTest, RecordCardFollowsTheRecorder) {
    const auto started = system_clock::now() - seconds(125);
    struct Case {
        State state;
        bool windowLost;
        QString title;
        QStringList buttons;
    };
    const std::vector<Case> cases = {
        {State::idle(), false, "Record a meeting", {"Record"}},
        {State::picking(), false, "Pick the meeting's window", {}},
        {State::recording("m1", started), false, "Recording a meeting", {"Open", "Stop"}},
        {State::recording("m1", started),
         true,
         "Recording the sound only",
         {"Pick the window", "Open", "Stop"}},
        {State::finishing(), false, "Finishing the meeting", {}},
    };
    for (const Case& c : cases) {
        recorder.setState(c.state);
        recorder.setWindowLost(c.windowLost);
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(card("cardTitle")->text(), c.title);
        EXPECT_EQ(cardButtons(), c.buttons);
        test::saveLightAndDark(page(), "meetings-card-" + QString::number(&c - cases.data()));
    }
    recorder.setState(State::recording("m1", started));
    recorder.setWindowLost(false);
    EXPECT_EQ(page().cardDetail(started + seconds(125)), "2:05 · tell the others they are recorded");
    recorder.setWindowLost(true);
    EXPECT_EQ(page().cardDetail(started + seconds(125)),
              "2:05 · the window went away: pick it again to see the screen");

    auto press = [&](const QString& text) {
        for (auto* button : page().recordCard()->findChildren<QAbstractButton*>()) {
            if (button->text() == text) QTest::mouseClick(button, Qt::LeftButton);
        }
    };
    press("Pick the window");
    press("Open");
    EXPECT_EQ(recorder.picksAgain, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"m1"});
    press("Stop");
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(recorder.state().kind, State::Kind::finishing);
}

TEST_F(MeetingsPageTest, DetailsStatusesAndTheMenu) {
    const std::string done = meeting(MeetingState::done, "Planning", hours(3), 125400);
    const std::string processing = meeting(MeetingState::processing, std::nullopt, hours(2));
    const std::string live = meeting(MeetingState::recording, std::nullopt, hours(1));
    recorder.setState(State::recording(live, system_clock::now()));
    ASSERT_EQ(page().meetings().size(), 3u);
    EXPECT_EQ(row(0).id, live);
    const std::string start = MeetingViewRules::dateAndTime(row(2).startedAt);
    EXPECT_EQ(page().detail(row(2)), start + " · 2:05");
    EXPECT_EQ(page().detail(row(0)), MeetingViewRules::dateAndTime(row(0).startedAt) + " · recording");
    EXPECT_EQ(page().detail(row(1)), MeetingViewRules::dateAndTime(row(1).startedAt));

    EXPECT_EQ(page().status(row(0)), "Live");
    EXPECT_EQ(page().status(row(1)), "Finding who spoke");
    EXPECT_EQ(page().status(row(2)), std::nullopt);
    EXPECT_EQ(page().displayTitle(row(1)), "Zoom");
    recorder.setState(State::finishing());
    EXPECT_EQ(page().status(row(0)), "Finishing");

    for (int i = 0; i < 3; ++i) {
        QMenu* menu = page().contextMenu(row(i));
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "—" : action->text());
        EXPECT_EQ(texts, (QStringList{"Open", "Rename", "—", "Delete…"}));
        EXPECT_EQ(menu->actions().back()->isEnabled(), i == 2) << i;
    }
    test::saveLightAndDark(page(), "meetings-list");
}

TEST_F(MeetingsPageTest, RenameCommitsOnceAndEscapeSavesNothing) {
    const std::string id = meeting(MeetingState::done, "Standup", minutes(30), 60000);
    page().show();
    const long long revision = recorder.revision();

    // Return without a change renames nothing.
    page().startRenaming(row(0));
    ASSERT_NE(titleField(), nullptr);
    EXPECT_EQ(titleField()->text(), "Standup");
    QTest::keyClick(titleField(), Qt::Key_Return);
    test::settle(50);
    EXPECT_EQ(recorder.revision(), revision);
    EXPECT_EQ(page().renaming(), std::nullopt);

    // Blanks clear the title: the line shows the application's name.
    page().startRenaming(row(0));
    titleField()->selectAll();
    QTest::keyClicks(titleField(), "   ");
    QTest::keyClick(titleField(), Qt::Key_Return);
    test::settle(50);
    EXPECT_EQ(recorder.revision(), revision + 1);
    EXPECT_EQ(row(0).title, std::nullopt);
    EXPECT_EQ(page().displayTitle(row(0)), "Zoom");
    EXPECT_EQ(page().list()->model()->index(0, 0).data().toString(), "Zoom");

    // Escape closes the field, and the focus it loses commits nothing.
    page().startRenaming(row(0));
    QTest::keyClicks(titleField(), "Retro");
    QLineEdit* field = titleField();
    QTest::keyClick(field, Qt::Key_Escape);
    test::settle(50);
    EXPECT_EQ(recorder.revision(), revision + 1);
    EXPECT_EQ(store.meetings().front().title, std::nullopt);
}

TEST_F(MeetingsPageTest, ARenameInProgressOutlivesTheListBeingRebuilt) {
    const std::string standup = meeting(MeetingState::done, "Standup", minutes(30), 60000);
    page().show();
    page().startRenaming(row(0));
    ASSERT_NE(titleField(), nullptr);
    titleField()->selectAll();
    QTest::keyClicks(titleField(), "Retro");
    // A meeting starts meanwhile: it comes first, and the list is rebuilt under the field.
    meeting(MeetingState::recording, std::nullopt, seconds(0));
    recorder.bumpRevision();
    test::settle(50);
    ASSERT_EQ(page().meetings().size(), 2u);
    ASSERT_EQ(row(1).id, standup);
    EXPECT_EQ(page().renaming(), standup);
    ASSERT_NE(titleField(), nullptr) << "the field went with the rebuild";
    EXPECT_EQ(titleField()->text(), "Retro");
    EXPECT_TRUE(titleField()->geometry().intersects(lineRect(1))) << "the field is not on its meeting's line";
    QTest::keyClicks(titleField(), " notes");
    QTest::keyClick(titleField(), Qt::Key_Return);
    test::settle(50);
    EXPECT_EQ(page().renaming(), std::nullopt);
    const auto stored = store.meetings();
    const auto renamed =
        std::find_if(stored.begin(), stored.end(), [&](const MeetingRow& m) { return m.id == standup; });
    ASSERT_NE(renamed, stored.end());
    EXPECT_EQ(renamed->title, "Retro notes");
    // The line takes clicks again.
    QTest::mouseClick(page().list()->viewport(), Qt::LeftButton, {}, lineRect(1).center());
    EXPECT_EQ(opened, std::vector<std::string>{standup});

    // A rename whose meeting goes away ends with it.
    page().startRenaming(row(1));
    store.deleteMeetings({standup});
    page().reload();
    EXPECT_EQ(page().renaming(), std::nullopt);
    EXPECT_EQ(titleField(), nullptr);
}

TEST_F(MeetingsPageTest, ConfirmedDeletionRemovesTheMeetingAndClosesItsWindow) {
    const std::string id = meeting(MeetingState::done, "Old", hours(5), 1000);
    const auto folder = store.folder(id);
    ASSERT_TRUE(std::filesystem::exists(folder));
    const int reads = page().reads();
    // A click on the line's remove button asks first.
    const QRect line = lineRect(0);
    QTest::mouseClick(page().list()->viewport(), Qt::LeftButton, {},
                      QPoint(line.right() - 16 - 11 - 12 - 12, line.center().y()));
    ASSERT_TRUE(page().deleting());
    Alert* box = page().confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), "Kessa");
    EXPECT_EQ(box->text(), "Delete this meeting?");
    EXPECT_EQ(box->informativeText(), "Its transcript, frames and sound are removed from this computer.");
    // It presents the meeting: its name and when it began.
    ASSERT_NE(box->accessory(), nullptr);
    QStringList presented;
    for (const QLabel* label : box->accessory()->findChildren<QLabel*>()) presented << label->text();
    EXPECT_EQ(presented, (QStringList{"Old", QString::fromStdString(MeetingViewRules::dateAndTime(
                                                 page().meetings().front().startedAt))}));
    PillButton* remove = box->button(Alert::Role::destructive);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Delete");
    remove->click();
    ASSERT_TRUE(test::waitUntil([&] { return page().meetings().empty(); }, 5000));
    EXPECT_TRUE(store.meetings().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(closed, std::vector<std::string>{id});
    EXPECT_EQ(page().reads(), reads + 1);
    EXPECT_FALSE(page().emptyState()->isHidden());
    EXPECT_TRUE(opened.empty());
}

TEST_F(MeetingsPageTest, AFailedDeletionSetsTheModelsProblem) {
    const std::string id = meeting(MeetingState::done, "Kept", hours(5), 1000);
    page();
    // Another connection holds the write lock past the store's busy timeout.
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((MeetingStore::folder(home) / MeetingStore::kDatabaseName).c_str(), &lock),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    page().deleteMeeting(row(0));
    ASSERT_TRUE(test::waitUntil([&] { return model->problem().has_value(); }, 10000));
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_TRUE(model->problem()->starts_with("The meeting could not be deleted: ")) << *model->problem();
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(page().meetings().size(), 1u);
}

TEST_F(MeetingsPageTest, SettingsRows) {
    EXPECT_EQ(MeetingLanguages::choices({"en"}),
              (std::vector<MeetingLanguages::Choice>{{"auto", "Auto"}, {"en", "English"}}))
        << "an English-only recogniser offers English alone";
    EXPECT_EQ(MeetingLanguages::choices({}), (std::vector<MeetingLanguages::Choice>{{"auto", "Auto"}}));
    QComboBox* picker = page().languagePicker();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(2), "Español");
    EXPECT_EQ(picker->itemData(3).toString(), "el");

    EXPECT_EQ(recorder.retentionRuns, 0);
    QComboBox* retention = page().retentionPicker();
    ASSERT_EQ(retention->count(), 7);
    EXPECT_EQ(retention->itemText(0), "Forever");
    EXPECT_EQ(retention->currentText(), title(model->settings().keepMeetingAudioFor));
    retention->activated(2);
    emit retention->activated(2);
    EXPECT_EQ(model->settings().keepMeetingAudioFor, RetentionPeriod::oneWeek);
    EXPECT_EQ(recorder.retentionRuns, 1);
    emit retention->activated(3);
    EXPECT_EQ(recorder.retentionRuns, 2);

    // A failed save shows the stored value again.
    block(home.settingsFile());
    emit retention->activated(0);
    EXPECT_EQ(retention->currentText(), "2 weeks");
    EXPECT_EQ(recorder.retentionRuns, 2);
    emit page().detectionControl()->chosen(2);
    EXPECT_EQ(page().detectionControl()->current(), 0);
    ASSERT_TRUE(model->problem());
}

TEST_F(MeetingsPageTest, TheStoreIsReadOnlyWhenItShould) {
    meeting(MeetingState::done, "One", hours(1), 1000);
    EXPECT_EQ(page().reads(), 1);
    recorder.bumpRevision();
    EXPECT_EQ(page().reads(), 2);
    recorder.setState(State::picking());
    EXPECT_EQ(page().reads(), 3);
    recorder.setWindowLost(true);
    recorder.setProblem("The meeting could not be renamed: disk full");
    model->update([](Settings& settings) { settings.meetingLanguage = "de"; });
    test::settle(50);
    EXPECT_EQ(page().reads(), 3);
    ASSERT_NE(page().problemRow(), nullptr);
    QTest::mouseClick(page().problemRow()->removeButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.problem(), std::nullopt);
}

TEST_F(MeetingsPageTest, TitlesArePlainTextAndTheEmptyStoreShowsItsState) {
    EXPECT_FALSE(page().emptyState()->isHidden());
    EXPECT_TRUE(page().list()->isHidden());
    test::saveLightAndDark(page(), "meetings-empty");
    meeting(MeetingState::done, "<b>x</b>", hours(1), 1000);
    recorder.bumpRevision();
    EXPECT_EQ(page().list()->model()->index(0, 0).data().toString(), "<b>x</b>");
    EXPECT_EQ(MeetingsPage::elapsed(3661), "1:01:01");
}

TEST_F(MeetingsPageTest, MainViewShowsMeetingsOnlyWithARecorder) {
    MainView without(*model, navigation, actions);
    navigation.go(WindowSection::meetings);
    EXPECT_EQ(qobject_cast<MeetingsPage*>(without.page()), nullptr);
    actions.meetings = &recorder;
    MainView with(*model, navigation, actions);
    EXPECT_EQ(with.sidebarGroups().front(),
              (std::vector<WindowSection>{WindowSection::home, WindowSection::meetings}));
    ASSERT_NE(with.sidebarRow(WindowSection::meetings), nullptr);
    EXPECT_NE(qobject_cast<MeetingsPage*>(with.page()), nullptr);
}

// The neural model's languages arrive after the page is built; a stored choice shows as itself all along.
TEST_F(MeetingsPageTest, TheLanguageListFollowsTheEnginesAndKeepsTheStoredChoice) {
    model->update([](Settings& settings) { settings.meetingLanguage = "de"; });
    std::vector<std::string> loaded{"en"};
    std::vector<std::function<void()>> listeners;
    actions.meetings = &recorder;
    actions.recogniserLanguages = [&] { return loaded; };
    actions.whenEnginesChange = [&](QObject*, std::function<void()> changed) {
        listeners.push_back(std::move(changed));
    };
    navigation.go(WindowSection::meetings);
    MainView view(*model, navigation, actions);
    auto* shown = qobject_cast<MeetingsPage*>(view.page());
    ASSERT_NE(shown, nullptr);
    QComboBox* picker = shown->languagePicker();
    const auto rows = [picker] {
        QStringList codes;
        for (int i = 0; i < picker->count(); ++i) codes << picker->itemData(i).toString();
        return codes;
    };
    EXPECT_EQ(rows(), (QStringList{"auto", "en", "de"})) << "the stored language is offered before the model";
    EXPECT_EQ(picker->currentText(), "Deutsch");
    ASSERT_EQ(listeners.size(), 1U);

    loaded = {"en", "de", "fr"};
    listeners.front()();
    EXPECT_EQ(rows(), (QStringList{"auto", "en", "de", "fr"}));
    EXPECT_EQ(picker->currentData().toString(), "de");
    EXPECT_EQ(model->settings().meetingLanguage, "de") << "refreshing the list changed the setting";

    // Choosing from the list and a later change of the engines keep what was chosen.
    emit picker->activated(3);
    loaded = {"en", "fr"};
    listeners.front()();
    EXPECT_EQ(rows(), (QStringList{"auto", "en", "fr"}));
    EXPECT_EQ(picker->currentData().toString(), "fr");
    model->update([](Settings& settings) { settings.meetingLanguage = "auto"; });
    test::settle(20);
    EXPECT_EQ(rows(), (QStringList{"auto", "en", "fr"}));
    EXPECT_EQ(picker->currentIndex(), 0);
}

}  // namespace
}  // namespace kessa
