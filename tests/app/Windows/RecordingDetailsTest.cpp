#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include "Kessa/Windows/HistoryPage.h"
#include "Kessa/Windows/MainView.h"
#include "Kessa/Windows/RecordingDetails.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

using namespace std::chrono;

class RecordingDetailsTest : public test::WindowsFixture {
  protected:
    QStringList titles(QWidget* card) {
        QStringList shown;
        for (QLabel* label : card->findChildren<QLabel*>("rowTitle")) shown << label->text();
        return shown;
    }
    QStringList details(QWidget* card) {
        QStringList shown;
        for (QLabel* label : card->findChildren<QLabel*>("rowDetail")) shown << label->text();
        return shown;
    }
};

TEST_F(RecordingDetailsTest, TheRunCardAndItsFormats) {
    RecordingMeta meta = recording("hello", milliseconds(65000), minutes(1), {Outcome::Kind::noVoice});
    RecordingDetails plain(meta, temp.path(), {});
    EXPECT_EQ(titles(plain.runCard()), (QStringList{"parakeet-ultra", "Length", "Novoice"}));
    EXPECT_EQ(details(plain.runCard()), (QStringList{"0 ms", "1:05", "0 ms"}));
    EXPECT_EQ(plain.heard(), nullptr);
    EXPECT_EQ(plain.reasonLabel(), nullptr);
    EXPECT_EQ(plain.promptLabel(), nullptr);

    meta.languageModelID = "qwen-small";
    meta.timings = {412, 3, 1834, 2301};
    meta.duration = 0;
    RecordingDetails rewritten(meta, temp.path(), {});
    EXPECT_EQ(titles(rewritten.runCard()),
              (QStringList{"parakeet-ultra", "qwen-small", "Length", "Novoice"}));
    EXPECT_EQ(details(rewritten.runCard()), (QStringList{"412 ms", "1834 ms", "0:00", "2301 ms"}));

    // A record that names the recogniser that ran shows that name; older ones keep the identifier.
    meta.recogniser = "Parakeet TDT 0.6B v3";
    RecordingDetails named(meta, temp.path(), {});
    EXPECT_EQ(titles(named.runCard()), (QStringList{"Parakeet TDT 0.6B v3", "qwen-small", "Length", "Novoice"}));

    for (auto kind : {Outcome::Kind::plain, Outcome::Kind::rewritten, Outcome::Kind::fallback,
                      Outcome::Kind::cancelled, Outcome::Kind::failed}) {
        EXPECT_FALSE(RecordingDetails::outcomeTitle(kind).contains(' '));
    }
    EXPECT_EQ(RecordingDetails::outcomeTitle(Outcome::Kind::fallback), "Fallback");
}

TEST_F(RecordingDetailsTest, WhatWasHeardShowsOnlyWhenTheTextsDiffer) {
    struct Case {
        std::string raw, final;
        bool shown;
    };
    for (const Case& c :
         {Case{"hello world", "Hello world", true}, Case{"same", "same", false}, Case{"", "x", false}}) {
        RecordingMeta meta = recording(c.raw, seconds(1), minutes(1));
        meta.finalText = c.final;
        RecordingDetails panel(meta, temp.path(), {});
        EXPECT_EQ(panel.heard() != nullptr, c.shown) << c.raw;
    }
}

TEST_F(RecordingDetailsTest, ThePromptFoldsToSixLinesAndALongReasonWraps) {
    std::string reason;
    for (int word = 0; word < 40; ++word) reason += "reason ";
    RecordingMeta meta = recording("a", seconds(1), minutes(1), {Outcome::Kind::fallback, reason});
    std::string prompt;
    for (int line = 0; line < 20; ++line) prompt += "line " + std::to_string(line) + "\n";
    meta.prompt = prompt;
    RecordingDetails panel(meta, temp.path(), {});
    panel.resize(RecordingDetails::kWidth, 700);
    panel.show();
    QApplication::processEvents();
    ASSERT_NE(panel.promptToggle(), nullptr);
    EXPECT_EQ(panel.promptToggle()->text(), "Show more");
    const int line = panel.promptLabel()->fontMetrics().lineSpacing();
    EXPECT_LE(panel.promptLabel()->height(), line * RecordingDetails::kPromptLines);
    test::saveLightAndDark(panel, "history-details-collapsed");
    panel.promptToggle()->click();
    QTest::qWait(30);
    EXPECT_EQ(panel.promptToggle()->text(), "Show less");
    EXPECT_EQ(panel.promptLabel()->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_GE(panel.promptLabel()->height(), line * 20);
    test::saveLightAndDark(panel, "history-details-expanded");
    panel.promptToggle()->click();
    EXPECT_FALSE(panel.fullPrompt());
    ASSERT_NE(panel.reasonLabel(), nullptr);
    EXPECT_TRUE(panel.reasonLabel()->wordWrap());
    EXPECT_GT(panel.reasonLabel()->height(), panel.reasonLabel()->fontMetrics().height() * 2);
}

TEST_F(RecordingDetailsTest, TheOverlayFollowsTheNavigationAndTheScrimClosesIt) {
    const RecordingMeta meta = recording("hello", seconds(2), minutes(1));
    save(meta);
    reload();
    MainView view(*model, navigation, actions);
    view.show();
    navigation.go(WindowSection::history);
    auto* page = view.page()->findChild<HistoryPage*>();
    if (!page) page = qobject_cast<HistoryPage*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(view.detailsPanel(), nullptr);
    page->cardTapped(meta.id);
    ASSERT_NE(page->openCard(), nullptr);
    page->openCard()->button("Details")->click();
    ASSERT_NE(view.detailsPanel(), nullptr);
    EXPECT_EQ(view.detailsPanel()->folder(), HistoryStore(home).audioURL(meta.id).parent_path());
    EXPECT_TRUE(view.detailsPanel()->escape()->isEnabled());
    EXPECT_FALSE(page->escape()->isEnabled());
    QTest::mouseClick(view.scrim(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(navigation.historyDetailsID());
    EXPECT_EQ(view.detailsPanel(), nullptr);
    EXPECT_TRUE(page->escape()->isEnabled());
    // A deleted recording takes its details away.
    navigation.setHistoryDetailsID(meta.id);
    ASSERT_NE(view.detailsPanel(), nullptr);
    const auto revision = model->historyRevision();
    page->remove({meta.id});
    ASSERT_TRUE(test::waitUntil([&] { return model->historyRevision() != revision; }));
    EXPECT_EQ(view.detailsPanel(), nullptr);
}

}  // namespace
}  // namespace kessa
