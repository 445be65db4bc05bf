#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Recorder/ModeSwitcherPanel.h"
#include "Kessa/Recorder/ModeSwitcherView.h"
#include "Kessa/Recorder/OverlayPanels.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "app/AppTestSupport.h"

namespace kessa {
namespace {

// The overlay's panel the switcher made, once it made one.
ModeSwitcherPanel* panelOf(const ModeSwitcher& switcher) {
    return static_cast<ModeSwitcherPanel*>(switcher.panel());
}

std::vector<Mode> modes(int count) {
    std::vector<Mode> list;
    for (int i = 0; i < count; ++i) {
        Mode mode;
        mode.key = "mode-" + std::to_string(i);
        mode.name = std::string(1, static_cast<char>('A' + i));
        list.push_back(mode);
    }
    return list;
}

// Records what the switcher's callbacks said, in order.
struct Calls {
    std::vector<std::string> events;
    void attach(ModeSwitcher& switcher) {
        switcher.onPick = [this](const Mode& mode) { events.push_back("pick " + mode.name); };
        switcher.onClose = [this] { events.push_back("close"); };
    }
};

TEST(ModeSwitcher, OpensOnTheActiveModeOrTheFirst) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    switcher.open(modes(3), "mode-1", false);
    EXPECT_TRUE(switcher.isOpen());
    EXPECT_EQ(switcher.highlighted(), 1);
    switcher.close();
    switcher.open(modes(3), "gone", true);
    EXPECT_EQ(switcher.highlighted(), 0);
    EXPECT_TRUE(switcher.isHeld());
}

TEST(ModeSwitcher, MovesWrapAtBothEnds) {
    struct Case {
        int count;
        int start;
        int step;
        int expected;
    };
    for (const Case& c :
         std::vector<Case>{{3, 2, 1, 0}, {3, 0, -1, 2}, {1, 0, 1, 0}, {1, 0, -1, 0}, {4, 1, 1, 2}}) {
        ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
        switcher.open(modes(c.count), "mode-" + std::to_string(c.start), false);
        switcher.move(c.step);
        EXPECT_EQ(switcher.highlighted(), c.expected)
            << c.count << " modes from " << c.start << " by " << c.step;
    }
    ModeSwitcher empty;
    empty.open({}, "", false);
    empty.move(1);
    EXPECT_EQ(empty.highlighted(), 0);
}

TEST(ModeSwitcher, PickClosesFirstThenDeliversTheModeOnce) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    Calls calls;
    calls.attach(switcher);
    switcher.open(modes(3), "mode-0", true);
    switcher.move(1);
    switcher.pick();
    EXPECT_EQ(calls.events, (std::vector<std::string>{"close", "pick B"}));
    EXPECT_FALSE(switcher.isOpen());
    EXPECT_FALSE(switcher.isHeld());

    // Closed: neither a pick nor a close says anything.
    switcher.pick();
    switcher.close();
    EXPECT_EQ(calls.events.size(), 2u);
}

TEST(ModeSwitcher, ReleasingAtOnceAfterAHeldOpenPicksTheActiveMode) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    Calls calls;
    calls.attach(switcher);
    switcher.open(modes(4), "mode-2", true);
    if (switcher.isOpen() && switcher.isHeld()) switcher.pick();
    EXPECT_EQ(calls.events, (std::vector<std::string>{"close", "pick C"}));
}

TEST(ModeSwitcher, AnIndexBeyondTheListIsIgnoredAndAValidOnePicks) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    Calls calls;
    calls.attach(switcher);
    switcher.open(modes(5), "mode-0", false);
    switcher.pick(6);
    switcher.pick(-1);
    EXPECT_TRUE(switcher.isOpen());
    EXPECT_TRUE(calls.events.empty());
    switcher.pick(3);
    EXPECT_EQ(switcher.highlighted(), 3);
    EXPECT_EQ(calls.events, (std::vector<std::string>{"close", "pick D"}));
}

TEST(ModeSwitcher, NoModesOnlyCloses) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    Calls calls;
    calls.attach(switcher);
    switcher.open({}, "", true);
    switcher.pick();
    EXPECT_EQ(calls.events, std::vector<std::string>{"close"});
}

TEST(ModeSwitcher, OpeningWhileOpenRefreshesWithoutMovingThePanel) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    switcher.open(modes(3), "mode-2", true);
    ASSERT_NE(panelOf(switcher), nullptr);
    ModeSwitcherPanel* panel = panelOf(switcher);
    const QRect frame = panel->geometry();
    switcher.move(1);
    QSignalSpy refreshed(&switcher, &ModeSwitcher::modesChanged);
    switcher.open(modes(5), "mode-1", false);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(switcher.highlighted(), 1);
    EXPECT_EQ(panelOf(switcher), panel);
    EXPECT_EQ(panel->geometry(), frame);  // sized once per showing
    EXPECT_EQ(panel->view()->rows().size(), 5u);

    switcher.close();
    EXPECT_FALSE(panel->isVisible());
    switcher.open(modes(2), "mode-0", false);
    EXPECT_EQ(panelOf(switcher), panel);  // kept for reuse
    EXPECT_TRUE(panel->isVisible());
}

TEST(ModeSwitcherView, RowsShowDigitsUpToNineAndACheckOnTheActiveMode) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    switcher.open(modes(10), "mode-2", false);
    ModeSwitcherView& view = *panelOf(switcher)->view();
    ASSERT_EQ(view.rows().size(), 10u);
    for (std::size_t index = 0; index < view.rows().size(); ++index) {
        QWidget* row = view.rows()[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(row->height(), ModeSwitcherView::kRowHeight);
        const auto chips = row->findChildren<KeyChips*>();
        const bool checked = row->findChild<SymbolLabel*>(QStringLiteral("activeCheck")) != nullptr;
        if (index == 2) {
            EXPECT_TRUE(checked);
            EXPECT_TRUE(chips.isEmpty());
        } else if (index < 9) {
            EXPECT_FALSE(checked);
            ASSERT_EQ(chips.size(), 1);
            EXPECT_EQ(chips.front()->keys(), QStringList{QString::number(index + 1)});
        } else {
            EXPECT_FALSE(checked);
            EXPECT_TRUE(chips.isEmpty());
        }
    }
    EXPECT_EQ(view.width(), ModeSwitcherView::kWidth);
    // Ten rows and the footer, 40 high and 6 apart, inside 8 of padding.
    EXPECT_EQ(view.height(), 8 + 11 * 40 + 10 * 6 + 8);
    QStringList footerTexts;
    for (QLabel* label : view.footer()->findChildren<QLabel*>()) footerTexts << label->text();
    EXPECT_EQ(footerTexts, (QStringList{"Select", "Back"}));
    test::savePicture(*panelOf(switcher), QStringLiteral("mode-switcher"));
}

TEST(ModeSwitcherView, AClickOnARowPicksIt) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    Calls calls;
    calls.attach(switcher);
    switcher.open(modes(3), "mode-0", false);
    QWidget* row = panelOf(switcher)->view()->rows()[2];
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_EQ(calls.events, (std::vector<std::string>{"close", "pick C"}));
}

TEST(ModeSwitcherView, TheHighlightedRowIsDarker) {
    ModeSwitcher switcher;
    switcher.makePanel = overlayPanels().switcher;
    switcher.open(modes(3), "mode-0", false);
    ModeSwitcherView& view = *panelOf(switcher)->view();
    const auto rowColour = [&](int index) {
        QWidget* row = view.rows()[static_cast<std::size_t>(index)];
        const QImage image = row->grab().toImage();
        return QColor(image.pixel(image.width() / 2, 2));
    };
    EXPECT_EQ(rowColour(0).red(), 31);
    EXPECT_EQ(rowColour(1).red(), 38);
    switcher.move(1);
    EXPECT_EQ(rowColour(0).red(), 38);
    EXPECT_EQ(rowColour(1).red(), 31);
}

}  // namespace
}  // namespace kessa
