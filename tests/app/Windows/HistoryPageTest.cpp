#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <cmath>
#include <ctime>

#include "Kessa/Dictation/ClipboardWatcher.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Windows/HistoryPage.h"
#include "Kessa/Windows/RecordingPlayer.h"
#include "KessaCore/Audio/WAV.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using namespace std::chrono;

class HistoryPageTest : public test::WindowsFixture {
  protected:
    std::unique_ptr<HistoryPage> show() {
        auto page = std::make_unique<HistoryPage>(*model, navigation, actions);
        page->resize(588, 2000);
        page->show();
        QApplication::processEvents();
        return page;
    }
    RecordingMeta saved(const std::string& raw, const std::string& final, system_clock::duration age,
                        bool audio = true) {
        RecordingMeta meta = recording(raw, milliseconds(1000), age);
        meta.finalText = final;
        if (audio)
            save(meta);
        else
            HistoryStore(home).save(meta, {}, 16000);
        return meta;
    }
    QAbstractButton* barButton(HistoryPage& page, const QString& title) {
        return page.selectionBar()->findChild<QAbstractButton*>(title);
    }
    void clickCard(HistoryPage& page, const std::string& id, QPoint offset = {40, 20}) {
        const QRect box = page.cardRect(id);
        ASSERT_FALSE(box.isEmpty()) << id;
        QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, box.topLeft() + offset);
        QApplication::processEvents();
    }
    QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    bool waitForDeletion(std::int64_t revision) {
        return test::waitUntil([&] { return model->historyRevision() != revision; });
    }
};

TEST_F(HistoryPageTest, EmptyStatesAndSelectFollowTheHistoryAndTheQuery) {
    struct Case {
        bool recordings;
        std::string query;
        QString title;
        bool selectEnabled;
    };
    for (const Case& c :
         {Case{false, "", "No recordings yet", false}, Case{false, "  ", "Nothing matches", false},
          Case{true, "zebra", "Nothing matches", true}}) {
        if (c.recordings && model->recordings().empty()) {
            saved("hello there", "Hello there.", hours(1));
            reload();
        }
        navigation.setHistoryQuery(c.query);
        auto page = show();
        ASSERT_NE(page->emptyState(), nullptr) << c.query;
        EXPECT_NE(page->emptyState()->findChild<QLabel*>(), nullptr);
        bool titled = false;
        for (QLabel* label : page->emptyState()->findChildren<QLabel*>()) titled |= label->text() == c.title;
        EXPECT_TRUE(titled) << c.title.toStdString();
        EXPECT_EQ(barButton(*page, "Select")->isEnabled(), c.selectEnabled);
    }
    navigation.setHistoryQuery("");
    auto page = show();
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_TRUE(page->list()->isVisible());
}

TEST_F(HistoryPageTest, DaysAreListedNewestFirstAndOnlyLaterHeadersHaveSpaceAbove) {
    // Ages counted from local midnight, so that the two older ones share a day at any hour of the run.
    const std::time_t nowSeconds = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&nowSeconds, &local);
    const seconds sinceMidnight = hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
    const auto a = saved("one", "One.", std::min<system_clock::duration>(minutes(1), sinceMidnight / 2));
    const auto b = saved("two", "Two.", sinceMidnight + hours(36));
    const auto c = saved("three", "Three.", sinceMidnight + hours(37));
    reload();
    auto page = show();
    ASSERT_EQ(page->days().size(), 2u);
    EXPECT_EQ(page->days()[0].title, "Today");
    EXPECT_EQ(page->days()[1].recordings.front().id, b.id);
    QAbstractItemModel* rows = page->list()->model();
    ASSERT_EQ(rows->rowCount(), 5);
    const int first = page->list()->visualRect(rows->index(0, 0)).height();
    const int later = page->list()->visualRect(rows->index(2, 0)).height();
    EXPECT_EQ(later - first, HistoryPage::kItemSpacing + HistoryPage::kLaterDayPadding);
    EXPECT_LT(page->cardRect(a.id).top(), page->cardRect(c.id).top());
    // The cached groups are the ones a fresh search and grouping give.
    EXPECT_EQ(page->days(), HistoryView::days(model->recordings(), system_clock::now()));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::processEvents(), true; }));
    navigation.setHistoryQuery("TWO ");
    EXPECT_EQ(page->days(),
              HistoryView::days(HistoryView::search(model->recordings(), "TWO "), system_clock::now()));
    navigation.setHistoryQuery("");
    test::saveLightAndDark(*page, "history-days");
}

TEST_F(HistoryPageTest, SelectionTakesWhatIsShownAndLeavesWithNothingSelected) {
    const auto apple = saved("apple pie", "Apple pie.", minutes(1));
    const auto pear = saved("pear tart", "Pear tart.", minutes(2));
    reload();
    auto page = show();
    barButton(*page, "Select")->click();
    ASSERT_TRUE(page->selecting());
    barButton(*page, "Select all")->click();
    EXPECT_EQ(page->selected(), (std::set<std::string>{apple.id, pear.id}));
    test::saveLightAndDark(*page, "history-selecting");
    navigation.setHistoryQuery("APPLE");
    EXPECT_EQ(page->selected(), (std::set<std::string>{apple.id}));
    EXPECT_EQ(page->selectionBar()->findChild<QLabel*>("selectedCount")->text(), "1 selected");
    navigation.setHistoryQuery("");
    EXPECT_EQ(page->selected(), (std::set<std::string>{apple.id}));
    // A click ticks in selection mode and opens nothing; the context menu still works.
    clickCard(*page, pear.id);
    EXPECT_EQ(page->selected().size(), 2u);
    EXPECT_FALSE(page->expanded());
    barButton(*page, "Done")->click();
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selected().empty());

    barButton(*page, "Select")->click();
    clickCard(*page, pear.id);
    const auto revision = model->historyRevision();
    barButton(*page, "Delete")->click();
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selected().empty());
    ASSERT_TRUE(waitForDeletion(revision));
    EXPECT_FALSE(std::filesystem::exists(HistoryStore(home).audioURL(pear.id).parent_path()));
    EXPECT_EQ(model->recordings().size(), 1u);
}

TEST_F(HistoryPageTest, OneCardOpensAtATimeAndItsMarginClosesIt) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    const auto b = saved("beta", "Beta.", minutes(2));
    reload();
    auto page = show();
    clickCard(*page, a.id);
    EXPECT_EQ(page->expanded(), a.id);
    ASSERT_NE(page->openCard(), nullptr);
    clickCard(*page, b.id);
    EXPECT_EQ(page->expanded(), b.id);
    ASSERT_NE(page->openCard(), nullptr);
    EXPECT_EQ(page->openCard()->meta().id, b.id);
    // A control does only its own action.
    QAbstractButton* details = page->openCard()->button("Details");
    ASSERT_NE(details, nullptr);
    details->click();
    EXPECT_EQ(navigation.historyDetailsID(), b.id);
    EXPECT_EQ(page->expanded(), b.id);
    EXPECT_FALSE(page->escape()->isEnabled());
    navigation.setHistoryDetailsID(std::nullopt);
    EXPECT_TRUE(page->escape()->isEnabled());
    // The card's own margin closes it.
    RecordingCard* card = page->openCard();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, 4));
    QApplication::processEvents();
    EXPECT_FALSE(page->expanded());
    EXPECT_FALSE(page->escape()->isEnabled());
}

TEST_F(HistoryPageTest, ADoubleClickOnTheTrashDeletesOnceWithoutAProblem) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    reload();
    auto page = show();
    clickCard(*page, a.id);
    ASSERT_NE(page->openCard(), nullptr);
    const auto revision = model->historyRevision();
    page->openCard()->button("Delete")->click();
    page->remove({a.id});
    ASSERT_TRUE(waitForDeletion(revision));
    QTest::qWait(50);
    EXPECT_FALSE(model->problem()) << *model->problem();
    EXPECT_TRUE(model->recordings().empty());
    EXPECT_FALSE(page->expanded());
    EXPECT_EQ(page->openCard(), nullptr);
}

TEST_F(HistoryPageTest, DeletingThePlayingRecordingStopsIt) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    reload();
    auto page = show();
    // A player that plays is one with a recording named; the output itself is not needed here.
    page->player().play(a.id, HistoryStore(home).audioURL(a.id));
    if (!page->player().playingID()) GTEST_SKIP() << "no audio output";
    page->remove({a.id});
    EXPECT_FALSE(page->player().playingID());
}

TEST_F(HistoryPageTest, ProcessingAgainShowsASpinnerAndTheNewRecordingLeadsToday) {
    const auto a = saved("alpha", "Alpha.", hours(30));
    const auto gone = saved("nothing", "Nothing.", hours(31), false);
    reload();
    std::function<void(std::optional<RecordingMeta>)> finish;
    actions.reprocess = [&](const RecordingMeta& meta, const Mode& mode,
                            std::function<void(std::optional<RecordingMeta>)> done) {
        const auto audio = HistoryStore(home).audioURL(meta.id);
        if (!std::filesystem::exists(audio)) {
            model->setProblem("The audio of that recording is no longer on disk.");
            return done(std::nullopt);
        }
        RecordingMeta again = recording(meta.rawText, milliseconds(meta.duration), seconds(0));
        again.modeKey = mode.key;
        again.modeName = mode.name;
        HistoryStore(home).save(again, std::vector<float>(1600, 0.1f), 16000);
        model->added(again);
        finish = [done, again](std::optional<RecordingMeta>) { done(again); };
    };
    auto page = show();
    clickCard(*page, a.id);
    ASSERT_NE(page->openCard(), nullptr);
    auto* modes = page->openCard()->findChild<QMenu*>("processAgainModes");
    ASSERT_NE(modes, nullptr);
    QAction* own = nullptr;
    for (QAction* action : modes->actions()) {
        if (!action->icon().isNull()) own = action;
    }
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(), "Message");
    own->trigger();
    EXPECT_TRUE(page->reprocessing().contains(a.id));
    EXPECT_EQ(page->openCard()->processAgain()->objectName(), "processingAgain");
    ASSERT_TRUE(test::waitUntil([&] { return page->days().front().title == "Today"; }));
    EXPECT_EQ(page->days().front().recordings.front().modeKey, "message");
    ASSERT_TRUE(finish);
    finish(std::nullopt);
    EXPECT_TRUE(page->reprocessing().empty());

    page->reprocess(gone, model->modes().front());
    EXPECT_EQ(model->problem(), "The audio of that recording is no longer on disk.");
    EXPECT_TRUE(page->reprocessing().empty());
}

TEST_F(HistoryPageTest, TheCardShowsAndCopiesWhatItShouldAndKeepsOriginalShown) {
    const auto changed = saved("um hello world", "Hello world.", minutes(1));
    const auto same = saved("same", "same", minutes(2));
    auto silent = recording("", milliseconds(500), minutes(3), {Outcome::Kind::noVoice});
    silent.finalText = "";
    save(silent);
    reload();
    auto page = show();
    clickCard(*page, same.id);
    EXPECT_EQ(page->openCard()->picker(), nullptr);
    clickCard(*page, silent.id);
    EXPECT_EQ(page->openCard()->textLabel()->text(), "No voice found in recording");
    EXPECT_EQ(page->openCard()->button("Copy"), nullptr);
    QMenu* menu = RecordingCard::contextMenu(silent, {}, page.get());
    EXPECT_EQ(entry(menu, "Copy"), nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().back()->text(), "Delete");
    EXPECT_TRUE(menu->actions()[menu->actions().size() - 2]->isSeparator());

    clickCard(*page, changed.id);
    ASSERT_NE(page->openCard()->picker(), nullptr);
    page->openCard()->picker()->segment(0)->click();
    EXPECT_EQ(page->openCard()->textLabel()->text(), "um hello world");
    page->openCard()->button("Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "um hello world");
    EXPECT_FALSE(ClipboardWatcher::shared().copiedText(ClipboardWatcher::Clock::now()));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(4, 4),
                                page->openCard()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(page->openCard(), &menuEvent);
    QMenu* cardMenu = page->openCard()->findChild<QMenu*>("cardMenu");
    ASSERT_NE(cardMenu, nullptr);
    entry(cardMenu, "Copy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello world.");
    cardMenu->close();
    // Closing and opening again shows the raw text again.
    page->cardTapped(changed.id);
    page->cardTapped(changed.id);
    EXPECT_EQ(page->openCard()->textLabel()->text(), "um hello world");
    EXPECT_EQ(page->openCard()->picker()->current(), 0);
}

TEST_F(HistoryPageTest, PassingMidnightMovesTodayToYesterday) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    reload();
    auto page = show();
    ASSERT_EQ(page->days().front().title, "Today");
    const auto tomorrow = system_clock::now() + hours(24);
    page->clock = [tomorrow] { return tomorrow; };
    page->checkDay();
    EXPECT_NE(page->days().front().title, "Today");
}

TEST(RecordingPlayerBarTest, PeaksAndLengths) {
    struct Case {
        size_t samples;
        size_t values;
    };
    for (const Case& c : {Case{10, 10}, Case{100, 64}, Case{16000, 64}}) {
        std::vector<float> samples(c.samples);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i + 1) / samples.size();
        const auto peaks = RecordingPlayerBar::peaks(samples);
        ASSERT_EQ(peaks.size(), c.values) << c.samples;
        EXPECT_FLOAT_EQ(peaks.back(), 1.0f);
        if (c.samples == 100) {
            EXPECT_NEAR(peaks[0], 1.0f / 64, 1e-6);  // from the first 64 only
        }
        if (c.samples == 16000) {
            EXPECT_NEAR(peaks[0], 250.0f / 16000, 1e-6);  // a step of 250
        }
    }
    EXPECT_EQ(RecordingPlayerBar::peaks(std::vector<float>(300, 0.0f)), std::vector<float>(64, 0.0f));
    EXPECT_TRUE(RecordingPlayerBar::peaks(std::vector<float>{}).empty());
    EXPECT_EQ(durationText(65000), "1:05");
    EXPECT_EQ(durationText(0), "0:00");
    EXPECT_EQ(durationText(6500), "0:07");
}

TEST_F(HistoryPageTest, AMissingFileDisablesPlayAndAnUnreadableOnePlaysNothing) {
    RecordingPlayer player;
    const auto missing = temp / "missing.wav";
    RecordingPlayerBar bar("a", missing, 1000, player);
    EXPECT_FALSE(bar.button()->isEnabled());
    const auto broken = temp / "broken.wav";
    test::writeFile(broken, "not a wave");
    RecordingPlayerBar unreadable("b", broken, 1000, player);
    EXPECT_TRUE(unreadable.button()->isEnabled());
    unreadable.button()->click();
    EXPECT_FALSE(player.playingID());
    EXPECT_TRUE(RecordingPlayerBar::peaks(broken).empty());
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST_F(HistoryPageTest, WithoutAFileManagerShowInFolderOpensTheRecordingsFolder) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    reload();
    auto page = show();
    const std::filesystem::path bin = temp / "bin";
    const std::filesystem::path seen = temp / "seen";
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + seen.string() + "\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + path);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray::fromStdString((temp / "no-bus").string()));
    std::unique_ptr<QMenu> menu(RecordingCard::contextMenu(a, {}, nullptr));
    page->cardTapped(a.id);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                            page->openCard()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(page->openCard(), &event);
    QMenu* cardMenu = page->openCard()->findChild<QMenu*>("cardMenu");
    ASSERT_NE(cardMenu, nullptr);
    entry(cardMenu, "Show in Folder")->trigger();
    cardMenu->close();
    qputenv("PATH", path);
    if (bus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::filesystem::exists(seen) && std::filesystem::file_size(seen) > 0; }, 5000));
    EXPECT_EQ(test::readFile(seen),
              "file://" + HistoryStore(home).audioURL(a.id).parent_path().string() + "\n");
}

TEST_F(HistoryPageTest, PictureOfAnOpenCardThatPlays) {
    RecordingMeta meta = recording("so um the meeting moved to thursday", milliseconds(2000), minutes(1));
    meta.finalText = "The meeting moved to Thursday.";
    std::vector<float> tone(32000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f) * std::sin(static_cast<float>(i) / 5000.0f);
    HistoryStore(home).save(meta, tone, 16000);
    reload();
    auto page = show();
    page->cardTapped(meta.id);
    RecordingPlayerBar* bar = page->openCard()->playerBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->peaks().size() == 64; }, 5000));
    bar->button()->click();
    EXPECT_EQ(bar->isPlaying(), page->player().playingID().has_value());
    EXPECT_EQ(bar->button()->property("symbol").toString(), bar->isPlaying() ? "stop.fill" : "play.fill");
    page->player().stop();
    EXPECT_EQ(bar->button()->property("symbol").toString(), "play.fill");
    test::saveLightAndDark(*page, "history-open-card");
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST_F(HistoryPageTest, EscapeClosesTheOpenCardFromTheListAndFromItsText) {
    const auto a = saved("alpha", "Alpha.", minutes(1));
    reload();
    auto page = show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    for (bool fromText : {false, true}) {
        page->cardTapped(a.id);
        ASSERT_NE(page->openCard(), nullptr);
        QWidget* target = fromText ? static_cast<QWidget*>(page->openCard()->textLabel()) : page->list();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(page->expanded()) << fromText;
    }
}

}  // namespace
}  // namespace kessa
