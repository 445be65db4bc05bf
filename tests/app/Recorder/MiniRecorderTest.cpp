#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "Kessa/Design/Theme.h"
#include "Kessa/Design/Waveform.h"
#include "Kessa/Recorder/ClassicRecorder.h"
#include "Kessa/Recorder/MiniRecorder.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "Kessa/Recorder/RecorderView.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "app/AppTestSupport.h"
#include "app/Recorder/RecorderFixture.h"

namespace kessa {
namespace {

using Phase = RecorderState::Phase;
using Tip = MiniRecorder::Tip;

void enter(QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

QStringList symbols(const MiniRecorder& mini) {
    QStringList names;
    for (SymbolButton* button : mini.buttons()) names << button->symbol();
    return names;
}

class MiniRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.state.setStyle(RecorderStyle::mini);
        fixture.state.setModeName("Email");
        fixture.state.setModeIcon("");
        fixture.state.setStopKeys({"Right Super"});
        mini = std::make_unique<MiniRecorder>(fixture.state, fixture.actions);
        test::layOut(*mini);
    }
    QString tooltipText() const {
        if (!mini->tooltip()) return {};
        return mini->tooltip()->findChild<QLabel*>(QStringLiteral("tooltipText"))->text();
    }
    QStringList tooltipChips() const {
        const auto* chips = mini->tooltip() ? mini->tooltip()->findChild<KeyChips*>() : nullptr;
        return chips ? chips->keys() : QStringList{};
    }

    test::RecorderFixture fixture;
    std::unique_ptr<MiniRecorder> mini;
};

TEST_F(MiniRecorderTest, IdleIsABareBarThatGrowsIntoThreeButtonsUnderThePointer) {
    EXPECT_TRUE(mini->isCompactIdle());
    EXPECT_EQ(mini->pillRect().size(), QSize(46, 8));
    EXPECT_EQ(mini->pillRect().top(), 0);
    EXPECT_EQ(mini->pillRect().center().x(), 240 / 2 - 1);
    EXPECT_TRUE(mini->buttons().empty());
    test::savePicture(*mini, QStringLiteral("mini-idle"));

    enter(mini->pillContent());
    EXPECT_TRUE(mini->hovering());
    EXPECT_EQ(mini->pillRect().height(), 36);
    // Three 34-wide buttons 4 apart inside 6 of padding on each side.
    EXPECT_EQ(mini->pillRect().width(), 6 + 3 * 34 + 2 * 4 + 6);
    // No mode icon: the pill shows "sparkle" where the card shows "waveform".
    EXPECT_EQ(symbols(*mini), (QStringList{"sparkle", "waveform", "arrow.up.left.and.arrow.down.right"}));
    QStringList names;
    for (SymbolButton* button : mini->buttons()) names << button->accessibleName();
    EXPECT_EQ(names, (QStringList{"Change mode (Email)", "Start recording", "Expand"}));
    test::savePicture(*mini, QStringLiteral("mini-idle-hover"));

    for (SymbolButton* button : mini->buttons())
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(fixture.calls, (std::vector<std::string>{"switchMode", "start", "toggleSize"}));
}

// What Qt does with a pointer resting on the pill: hiding the pill under it tells that pill the pointer
// left, showing one under it tells the new one the pointer came in. Stops after `limit` nested turns.
class RestingPointer : public QObject {
  public:
    explicit RestingPointer(MiniRecorder& mini) : mini_(mini) { qApp->installEventFilter(this); }
    ~RestingPointer() override { qApp->removeEventFilter(this); }
    bool ranAway() const { return ranAway_; }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget->parent() != &mini_ || widget == mini_.tooltip()) return false;
        if (event->type() != QEvent::Hide && event->type() != QEvent::Show) return false;
        if (depth_ >= kLimit) {
            ranAway_ = true;
            return false;
        }
        ++depth_;
        if (event->type() == QEvent::Hide)
            leave(widget);
        else
            enter(widget);
        --depth_;
        return false;
    }

  private:
    static constexpr int kLimit = 50;
    MiniRecorder& mini_;
    int depth_ = 0;
    bool ranAway_ = false;
};

TEST_F(MiniRecorderTest, APointerRestingOnThePillOpensItOnceAndItStaysOpen) {
    auto pointer = std::make_unique<RestingPointer>(*mini);
    enter(mini->pillContent());
    EXPECT_FALSE(pointer->ranAway()) << "each rebuild under the pointer started another";
    EXPECT_TRUE(mini->hovering());
    EXPECT_EQ(mini->buttons().size(), 3u);
    // Phase changes rebuild the pill under the resting pointer too.
    for (Phase phase : {Phase::recording(), Phase::processing(), Phase::idle()}) fixture.state.setPhase(phase);
    EXPECT_FALSE(pointer->ranAway());
    EXPECT_TRUE(mini->hovering());
    EXPECT_EQ(mini->buttons().size(), 3u);
    // The pointer moves away.
    pointer.reset();
    leave(mini->pillContent());
    EXPECT_TRUE(mini->isCompactIdle());
}

TEST_F(MiniRecorderTest, EachButtonHasItsTooltipAndLeavingThePillHidesIt) {
    fixture.state.setChangeModeKeys({"Alt", "Shift", "K"});
    enter(mini->pillContent());
    struct Case {
        Tip tip;
        QString text;
        QStringList chips;
    };
    const std::vector<Case> cases{{Tip::mode, "Change mode", {"Alt", "Shift", "K"}},
                                  {Tip::start, "Start recording", {"Right Super"}},
                                  {Tip::expand, "Expand", {}}};
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].text.toStdString());
        enter(mini->buttons()[index]);
        EXPECT_EQ(mini->tip(), cases[index].tip);
        EXPECT_EQ(tooltipText(), cases[index].text);
        EXPECT_EQ(tooltipChips(), cases[index].chips);
        for (std::size_t other = 0; other < cases.size(); ++other) {
            EXPECT_EQ(mini->buttons()[other]->isHighlighted(), other == index);
        }
    }
    // The tallest content: a 36-high pill, 6 apart, a 32-high tooltip: 74 fits the 76 of the frame.
    ASSERT_NE(mini->tooltip(), nullptr);
    EXPECT_EQ(mini->tooltip()->geometry().bottom() + 1, 74);
    EXPECT_LE(mini->tooltip()->geometry().bottom() + 1, mini->height());
    EXPECT_EQ(mini->pillRect().top(), 0);
    test::savePicture(*mini, QStringLiteral("mini-idle-tooltip"));

    // Off the buttons but still on the pill: the last tip stays.
    leave(mini->buttons().back());
    EXPECT_EQ(mini->tip(), Tip::expand);
    leave(mini->pillContent());
    EXPECT_FALSE(mini->hovering());
    EXPECT_FALSE(mini->tip());
    EXPECT_EQ(mini->tooltip(), nullptr);
    EXPECT_EQ(mini->pillRect().size(), QSize(46, 8));
}

TEST_F(MiniRecorderTest, EmptyKeysShowTheTooltipTextAlone) {
    fixture.state.setStopKeys({});
    fixture.state.setChangeModeKeys({});
    enter(mini->pillContent());
    enter(mini->buttons()[1]);
    EXPECT_EQ(tooltipText(), QStringLiteral("Start recording"));
    EXPECT_TRUE(tooltipChips().isEmpty());
}

TEST_F(MiniRecorderTest, RecordingShowsDotAndWaveformAndAStopButtonOnlyUnderThePointer) {
    for (Phase phase : {Phase::recording(), Phase::confirmingCancel()}) {
        fixture.state.setPhase(phase);
        leave(mini->pillContent());
        EXPECT_TRUE(mini->buttons().empty());
        const auto* waveform = mini->pillContent()->findChild<Waveform*>();
        ASSERT_NE(waveform, nullptr);
        EXPECT_TRUE(waveform->isActive());
        EXPECT_EQ(waveform->size(), QSize(72, 16));
        EXPECT_EQ(mini->pillRect().height(), 36);
    }
    test::savePicture(*mini, QStringLiteral("mini-recording"));
    enter(mini->pillContent());
    EXPECT_EQ(symbols(*mini), QStringList{"stop.fill"});
    enter(mini->buttons().front());
    EXPECT_EQ(tooltipText(), QStringLiteral("Stop"));
    EXPECT_EQ(tooltipChips(), QStringList{"Right Super"});
    test::savePicture(*mini, QStringLiteral("mini-recording-hover"));
    QTest::mouseClick(mini->buttons().front(), Qt::LeftButton);
    EXPECT_EQ(fixture.calls, std::vector<std::string>{"stop"});
}

TEST_F(MiniRecorderTest, TheEndPhasesShowOneSign) {
    struct Case {
        const char* name;
        Phase phase;
        QString symbol;
        QColor colour;
    };
    const std::vector<Case> cases{
        {"noVoice", Phase::noVoice(), "mic.slash", Theme::Ink::secondary()},
        {"result", Phase::showing({"Hello", true, std::nullopt, false}), "checkmark", Theme::Tint::done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.state.setPhase(c.phase);
        const auto labels = mini->pillContent()->findChildren<SymbolLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front()->name(), c.symbol);
        EXPECT_EQ(labels.front()->color(), c.colour);
        EXPECT_EQ(mini->pillContent()->findChildren<SegmentSpinner*>().size(), 0);
        test::savePicture(*mini, QStringLiteral("mini-%1").arg(QString::fromLatin1(c.name)));
    }
    fixture.state.setPhase(Phase::processing());
    EXPECT_EQ(mini->pillContent()->findChildren<SegmentSpinner*>().size(), 1);
    EXPECT_TRUE(mini->pillContent()->findChildren<SymbolLabel*>().isEmpty());
    test::savePicture(*mini, QStringLiteral("mini-processing"));
}

TEST_F(MiniRecorderTest, TheContextMenuOpensTheCardTheSettingsAndTheHistoryInEveryPhase) {
    for (Phase phase : {Phase::idle(), Phase::processing()}) {
        fixture.calls.clear();
        fixture.state.setPhase(phase);
        std::unique_ptr<QMenu> menu(mini->makeMenu(nullptr));
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles << action->text();
            action->trigger();
        }
        EXPECT_EQ(titles, (QStringList{"Expand Window", "Open Settings", "Open History…"}));
        EXPECT_EQ(fixture.calls, (std::vector<std::string>{"toggleSize", "openSettings", "openHistory"}));
    }
}

TEST(RecorderView, ShowsThePillOnlyWhileTheStateShowsMiniAndStartsItAfresh) {
    test::RecorderFixture fixture;
    RecorderView view(fixture.state, fixture.actions);
    test::layOut(view);
    EXPECT_NE(view.classic(), nullptr);
    EXPECT_EQ(view.sizeHint().width(), 430);

    fixture.state.setStyle(RecorderStyle::mini);
    ASSERT_NE(view.mini(), nullptr);
    EXPECT_EQ(view.classic(), nullptr);
    EXPECT_EQ(view.sizeHint(), QSize(240, 76));
    enter(view.mini()->pillContent());
    EXPECT_TRUE(view.mini()->hovering());

    // A result delivered nowhere needs the card; the next phase gives the pill back, not hovering.
    fixture.state.setPhase(Phase::showing({"Hello", false, std::nullopt, false}));
    ASSERT_NE(view.classic(), nullptr);
    EXPECT_EQ(view.mini(), nullptr);
    fixture.state.setPhase(Phase::idle());
    ASSERT_NE(view.mini(), nullptr);
    EXPECT_FALSE(view.mini()->hovering());

    fixture.state.setExpanded(true);
    EXPECT_NE(view.classic(), nullptr);
    fixture.state.setExpanded(false);
    fixture.state.setStyle(RecorderStyle::none);
    EXPECT_NE(view.classic(), nullptr);
}

}  // namespace
}  // namespace kessa
