#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "Kessa/Design/Theme.h"
#include "Kessa/Design/Waveform.h"
#include "Kessa/Recorder/ClassicRecorder.h"
#include "Kessa/Recorder/KeyChipButton.h"
#include "Kessa/Recorder/RecorderParts.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "app/AppTestSupport.h"
#include "app/Recorder/RecorderFixture.h"
#include "support/CutText.h"

namespace kessa {
namespace {

using Phase = RecorderState::Phase;
using Result = RecorderState::Result;

// The bottom bar's phase buttons as "title[chip chip]".
std::vector<std::string> buttons(const ClassicRecorder& card) {
    std::vector<std::string> list;
    for (KeyChipButton* button : card.phaseButtons()) {
        std::string entry = button->text().toStdString();
        if (button->chips()) entry += "[" + button->chips()->keys().join(' ').toStdString() + "]";
        list.push_back(entry);
    }
    return list;
}

void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

class ClassicRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.state.setModeName("Email");
        fixture.state.setStopKeys({"Right Super"});
    }
    ClassicRecorder& card() {
        if (!card_) card_ = std::make_unique<ClassicRecorder>(fixture.state, fixture.actions);
        test::layOut(*card_);
        return *card_;
    }

    test::RecorderFixture fixture;
    std::unique_ptr<ClassicRecorder> card_;
};

TEST_F(ClassicRecorderTest, EachPhaseHasItsButtonsChipsAndInsets) {
    struct Case {
        const char* name;
        Phase phase;
        std::vector<std::string> buttons;
        QMarginsF insets;
    };
    const QMarginsF recordingInsets(20, 28.5, 20, 21);
    const QMarginsF otherInsets(30, 28, 30, 30);
    const std::vector<Case> cases{
        {"idle", Phase::idle(), {"Record[Right Super]"}, recordingInsets},
        {"recording", Phase::recording(), {"Stop[Right Super]", "Cancel[Esc]"}, recordingInsets},
        {"confirmingCancel", Phase::confirmingCancel(), {"Resume", "Discard[Esc]"}, otherInsets},
        {"processing", Phase::processing(), {}, otherInsets},
        {"noVoice", Phase::noVoice(), {"Close[Esc]"}, otherInsets},
        {"result-unpasted",
         Phase::showing({"Meet at noon.", false, std::nullopt, false}),
         {"Copy", "Close[Esc]"},
         otherInsets},
        {"result-pasted",
         Phase::showing({"Meet at noon.", true, std::nullopt, false}),
         {"Close[Esc]"},
         otherInsets},
        {"result-not-saved",
         Phase::showing({"Meet at noon.", false,
                         "Not saved: No space left on device. The text is on the clipboard.", false}),
         {"Copy", "Close[Esc]"},
         otherInsets},
        {"result-error",
         Phase::showing({"The microphone could not start.", true, std::nullopt, true}),
         {"Close[Esc]"},
         otherInsets},
        {"result-unpasted-error",
         Phase::showing({"Failed.", false, std::nullopt, true}),
         {"Close[Esc]"},
         otherInsets},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.state.setPhase(c.phase);
        ClassicRecorder& shown = card();
        EXPECT_EQ(buttons(shown), c.buttons);
        EXPECT_EQ(shown.contentInsets(), c.insets);
        EXPECT_EQ(shown.width(), ClassicRecorder::kWidth);
        EXPECT_GE(shown.upperHeight(), ClassicRecorder::kMinimumUpperHeight);
        // The mode button and the collapse button are there in every phase, processing included.
        ASSERT_NE(shown.modeButton(), nullptr);
        ASSERT_NE(shown.collapseButton(), nullptr);
        EXPECT_EQ(shown.collapseButton()->toolTip(), QStringLiteral("Mini recorder"));
        test::savePicture(shown, QStringLiteral("classic-%1").arg(QString::fromLatin1(c.name)));
    }
}

TEST_F(ClassicRecorderTest, TheWaveformAreaIsExactlyTheMinimumHeight) {
    for (Phase phase : {Phase::idle(), Phase::recording()}) {
        fixture.state.setPhase(phase);
        ClassicRecorder& shown = card();
        // 28.5 above and 21 under a 30-high waveform: 79.5, the floor.
        EXPECT_DOUBLE_EQ(shown.upperHeight(), 79.5);
        EXPECT_DOUBLE_EQ(shown.cardHeight(), 79.5 + 35.5 + 5.5);
        const auto* waveform = shown.phaseArea()->findChild<Waveform*>();
        ASSERT_NE(waveform, nullptr);
        EXPECT_EQ(waveform->isActive(), phase == Phase::recording());
        EXPECT_EQ(shown.barRect(), QRectF(7, 79.5, 416, 35.5));
    }
}

TEST_F(ClassicRecorderTest, EveryButtonCallsItsActionAndTheCardSurvivesItsOwnRebuild) {
    // The controller answers a button by changing the phase from inside the click.
    fixture.actions.stop = [this] {
        fixture.calls.push_back("stop");
        fixture.state.setPhase(Phase::processing());
    };
    fixture.state.setPhase(Phase::recording());
    click(card().phaseButtons().front());
    EXPECT_EQ(fixture.calls, std::vector<std::string>{"stop"});
    QApplication::processEvents();
    EXPECT_TRUE(card().phaseButtons().empty());

    fixture.state.setPhase(Phase::confirmingCancel());
    click(card().phaseButtons()[0]);
    click(card().phaseButtons()[1]);
    click(card().collapseButton());
    click(card().modeButton());
    EXPECT_EQ(fixture.calls,
              (std::vector<std::string>{"stop", "resume", "cancel", "toggleSize", "switchMode"}));
}

TEST_F(ClassicRecorderTest, CopyHandsOverTheWholeTextEvenWhenTheCardCutsIt) {
    QString text;
    for (int i = 1; i <= 60; ++i) text += QStringLiteral("Sentence number %1 of the long dictation. ").arg(i);
    text += QStringLiteral("Ünïcode — “quotes” & <tags>");
    fixture.state.setPhase(Phase::showing({text.toStdString(), false, std::nullopt, false}));
    ClassicRecorder& shown = card();
    QLabel* label = shown.resultLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Six lines of the label's font, never a seventh.
    const int lineHeight = QFontMetrics(label->font()).lineSpacing();
    EXPECT_EQ(label->width(), 430 - 30 - 30);
    EXPECT_LE(label->height(), 6 * lineHeight + 2);
    EXPECT_GT(label->height(), 5 * lineHeight);
    EXPECT_LE(shown.upperHeight(), 28 + 6 * lineHeight + 2 + 30);
    test::savePicture(shown, QStringLiteral("classic-result-long"));

    click(shown.phaseButtons().front());
    ASSERT_EQ(fixture.calls.size(), 1u);
    EXPECT_EQ(fixture.calls.front(), "copy " + text.toStdString());
}

TEST_F(ClassicRecorderTest, AShortTextIsShownWhole) {
    const QFont font = systemFont(15);
    EXPECT_EQ(cutToLines(QStringLiteral("Meet at noon."), font, 370, 6), QStringLiteral("Meet at noon."));
    EXPECT_EQ(cutToLines(QString(), font, 370, 6), QString());
}

TEST_F(ClassicRecorderTest, ErrorsAreInTheWarningTintAtMediumWeight) {
    fixture.state.setPhase(Phase::showing({"Pasted text", true, std::nullopt, false}));
    QLabel* pasted = card().resultLabel();
    EXPECT_EQ(pasted->palette().color(QPalette::WindowText), Theme::Ink::primary());
    EXPECT_EQ(pasted->font().weight(), QFont::Normal);

    fixture.state.setPhase(Phase::showing({"The microphone could not start.", true, std::nullopt, true}));
    QLabel* error = card().resultLabel();
    EXPECT_EQ(error->palette().color(QPalette::WindowText), Theme::Tint::warning());
    EXPECT_EQ(error->font().weight(), QFont::Medium);
}

TEST_F(ClassicRecorderTest, TheInputNoteShowsOnlyWhileRecordingAndTheResultNoteUnderTheText) {
    const std::string note = "The chosen microphone is not connected: using the default.";
    fixture.state.setInputNote(note);
    const auto noteTexts = [&] {
        QStringList texts;
        for (QLabel* label : card().phaseArea()->findChildren<QLabel*>(QStringLiteral("noteText"))) {
            texts << label->text();
        }
        return texts;
    };
    for (Phase phase : {Phase::idle(), Phase::processing(), Phase::noVoice()}) {
        fixture.state.setPhase(phase);
        EXPECT_TRUE(noteTexts().isEmpty());
    }
    fixture.state.setPhase(Phase::recording());
    EXPECT_EQ(noteTexts(), QStringList{QString::fromStdString(note)});
    // The note under the waveform makes the area taller than the floor.
    EXPECT_GT(card().upperHeight(), 79.5);
    test::savePicture(card(), QStringLiteral("classic-recording-note"));

    fixture.state.setPhase(
        Phase::showing({"Hello", true, "Two words were replaced from the screen.", false}));
    EXPECT_EQ(noteTexts(), QStringList{"Two words were replaced from the screen."});
}

TEST_F(ClassicRecorderTest, ALongNoteWrapsAndTheCardGrowsToShowItWhole) {
    const std::string note =
        "The focus moved or could not be confirmed, so nothing was pasted. The text is here to copy.";
    fixture.state.setPhase(Phase::showing({"Hello there", false, note, false}));
    test::expectNoCutText(&card(), "result with a long note");
    auto* label = card().phaseArea()->findChild<QLabel*>(QStringLiteral("noteText"));
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height() - 2) << "wrapped over two lines at least";
    EXPECT_LE(label->mapTo(&card(), QPoint(label->width(), 0)).x(), card().width());
    test::savePicture(card(), QStringLiteral("classic-result-long-note"));

    fixture.state.setInputNote(note);
    fixture.state.setPhase(Phase::recording());
    test::expectNoCutText(&card(), "recording with a long input note");
}

TEST_F(ClassicRecorderTest, TheModeButtonShowsTheIconOrTheWaveformAndTheDotFollowsTheContext) {
    const auto modeSymbol = [&] {
        return card().modeButton()->findChild<SymbolLabel*>(QStringLiteral("modeSymbol"))->name();
    };
    fixture.state.setModeIcon("");
    EXPECT_EQ(modeSymbol(), QStringLiteral("waveform"));
    fixture.state.setModeIcon("envelope");
    EXPECT_EQ(modeSymbol(), QStringLiteral("envelope"));

    fixture.state.setPhase(Phase::processing());
    EXPECT_EQ(card().contextDot(), nullptr);
    fixture.state.setContextCaptured(true);
    ASSERT_NE(card().contextDot(), nullptr);
    EXPECT_EQ(card().contextDot()->toolTip(), QStringLiteral("Selected or copied text is included"));
    EXPECT_TRUE(card().phaseButtons().empty());
}

TEST_F(ClassicRecorderTest, EmptyStopKeysLeaveTheTitlesWithoutChips) {
    fixture.state.setStopKeys({});
    fixture.state.setPhase(Phase::idle());
    EXPECT_EQ(buttons(card()), std::vector<std::string>{"Record"});
    fixture.state.setPhase(Phase::recording());
    EXPECT_EQ(buttons(card()), (std::vector<std::string>{"Stop", "Cancel[Esc]"}));
}

}  // namespace
}  // namespace kessa
