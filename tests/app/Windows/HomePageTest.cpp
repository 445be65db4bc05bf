#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "Kessa/Platform/Opener.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/MetricText.h"
#include "Kessa/Windows/HomePage.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/RecordingLine.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using namespace std::chrono;
using S = WindowSection;

// One hundred words.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " word" : "word");
    return text;
}

class HomePageTest : public test::WindowsFixture {
  protected:
    std::vector<QString> shownValues(HomePage& page) {
        std::vector<QString> values;
        for (MetricLabel* value : page.values()) values.push_back(value->text());
        return values;
    }
    QList<RecordingLine*> lines(HomePage& page) { return page.recentList()->findChildren<RecordingLine*>(); }
    QAction* action(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
};

TEST_F(HomePageTest, TheExampleSharesFourLines) {
    save(recording(words(60), seconds(70), hours(2)));
    save(recording(words(40), seconds(50), hours(1)));
    reload();
    HomePage page(*model, navigation);
    EXPECT_EQ(HomePage::sharedText(page.stats(), page.allTime()),
              "Average speed: 50 WPM\nWords: 100\nApps used: 1\nSaved all time: 1 min");
    QAction* copy = action(page.shareMenu(), "Copy");
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), HomePage::sharedText(page.stats(), true));
    ASSERT_NE(action(page.shareMenu(), "Email…"), nullptr);

    // The mail draft carries the text percent-encoded; no other mail address is opened.
    const std::string draft = Opener::mailAddress("Words: 100\nApps used: 1");
    EXPECT_EQ(draft, "mailto:?body=Words%3A%20100%0AApps%20used%3A%201");
    EXPECT_TRUE(Opener::isOpenable(draft));
    for (const char* address : {"mailto:?body=a&to=x@y.org", "mailto:x@y.org?body=a", "mailto:?body=a b"}) {
        EXPECT_FALSE(Opener::isOpenable(address)) << address;
    }
}

TEST_F(HomePageTest, TheWeekLeavesOutOlderRecordingsWhileTheListShowsFive) {
    for (int i = 0; i < 7; ++i) save(recording(words(10), seconds(30), std::chrono::days(8) + hours(i)));
    reload();
    HomePage page(*model, navigation);
    EXPECT_EQ(shownValues(page), (std::vector<QString>{"20 WPM", "70", "1", "0 min"}));
    EXPECT_EQ(page.labels()[3]->text(), "Saved all time");
    action(page.periodButton()->menu(), "This week")->trigger();
    EXPECT_FALSE(page.allTime());
    EXPECT_EQ(shownValues(page), (std::vector<QString>{"0 WPM", "0", "0", "0 min"}));
    EXPECT_EQ(page.labels()[3]->text(), "Saved this week");
    EXPECT_EQ(lines(page).size(), 5);
    EXPECT_EQ(page.recentList()->findChild<EmptyStateView*>(), nullptr);
}

TEST_F(HomePageTest, ARecordingExactlySevenDaysOldCountsInTheWeek) {
    const auto now = time_point_cast<seconds>(system_clock::now());
    RecordingMeta meta = recording(words(5), seconds(30), {});
    meta.date = now - std::chrono::days(7);
    EXPECT_EQ(HomePage::stats({meta}, false, now).words, 5);
    meta.date = now - std::chrono::days(7) - seconds(1);
    EXPECT_EQ(HomePage::stats({meta}, false, now).words, 0);
    EXPECT_EQ(HomePage::stats({meta}, true, now).words, 5);
}

TEST_F(HomePageTest, DurationsAndNumbers) {
    const std::vector<std::pair<int, QString>> table = {{0, "0 min"},     {45, "45 min"},  {59, "59 min"},
                                                        {60, "1 hour"},   {119, "1 hour"}, {120, "2 hours"},
                                                        {179, "2 hours"}, {180, "3 hours"}};
    for (const auto& [minutes, text] : table) EXPECT_EQ(HomePage::duration(minutes), text) << minutes;
    DictationStats stats;
    stats.words = 12345;
    stats.averageSpeed = 1234;
    const auto figures = HomePage::figures(stats, true);
    EXPECT_EQ(figures[0].value, "1234 WPM");
    EXPECT_EQ(figures[1].value, "12,345");
}

TEST_F(HomePageTest, RecordingLineNotes) {
    struct Case {
        std::string finalText;
        Outcome outcome;
        QString shown;
        bool italic;
    };
    const std::vector<Case> cases = {
        {"Hello there.", {Outcome::Kind::plain}, "Hello there.", false},
        {"", {Outcome::Kind::noVoice}, "No voice found in recording", true},
        {"", {Outcome::Kind::failed, "the microphone stopped"}, "the microphone stopped", true},
        {"", {Outcome::Kind::cancelled}, "Nothing pasted", true},
    };
    for (const Case& c : cases) {
        RecordingMeta meta = recording(c.finalText, seconds(3), {}, c.outcome);
        EXPECT_EQ(RecordingLine::text(meta), c.shown);
        EXPECT_EQ(RecordingLine::font(meta).italic(), c.italic);
    }
    const RecordingMeta longer = recording(words(200), seconds(60), {});
    const QStringList shown = RecordingLine::lines(longer, 300);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
    const qreal lineSpacing = QFontMetricsF(RecordingLine::font(longer)).lineSpacing();
    EXPECT_EQ(RecordingLine::height(longer, 300), static_cast<int>(std::ceil(lineSpacing * 2)));
    EXPECT_EQ(RecordingLine::height(recording("a b", seconds(1), {}), 300),
              static_cast<int>(std::ceil(lineSpacing)));
    RecordingLine line(longer);
    EXPECT_EQ(line.heightForWidth(300), RecordingLine::height(longer, 300));
}

TEST_F(HomePageTest, EmptyHistoryAndSeeAll) {
    HomePage page(*model, navigation);
    EXPECT_EQ(shownValues(page), (std::vector<QString>{"0 WPM", "0", "0", "0 min"}));
    EXPECT_NE(page.recentList()->findChild<EmptyStateView*>(), nullptr);
    test::layOut(page, 588);
    test::saveLightAndDark(page, "home-empty");

    // "See all" opens History and reloads: a recording saved behind the model's back appears.
    save(recording("Behind the back.", seconds(2), minutes(1)));
    QTest::mouseClick(page.seeAllButton(), Qt::LeftButton);
    EXPECT_EQ(navigation.section(), S::history);
    ASSERT_TRUE(test::waitUntil([&] { return model->recordings().size() == 1; }));
}

TEST_F(HomePageTest, ListFollowsTheHistoryAndThePeriodResetsOnReturn) {
    save(recording("First.", seconds(2), minutes(3)));
    save(recording("Second.", seconds(2), minutes(2)));
    reload();
    MainView view(*model, navigation, actions);
    auto* page = qobject_cast<HomePage*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(lines(*page).size(), 2);
    EXPECT_EQ(lines(*page)[0]->meta().finalText, "Second.");
    view.show();
    test::saveLightAndDark(*page, "home-data");
    page->setAllTime(false);
    navigation.go(S::sound);
    navigation.go(S::home);
    page = qobject_cast<HomePage*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->allTime());
}

}  // namespace
}  // namespace kessa
