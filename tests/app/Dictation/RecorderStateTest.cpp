#include <gtest/gtest.h>

#include <QSignalSpy>
#include <vector>

#include "Kessa/Dictation/RecorderState.h"

namespace kessa {
namespace {

using Phase = RecorderState::Phase;
using Result = RecorderState::Result;

TEST(RecorderState, StartsIdleInTheClassicStyleWithTheDefaultKeys) {
    RecorderState state;
    EXPECT_EQ(state.phase(), Phase::idle());
    EXPECT_EQ(state.style(), RecorderStyle::classic);
    EXPECT_EQ(state.modeName(), "");
    EXPECT_EQ(state.modeIcon(), "waveform");
    EXPECT_FALSE(state.contextCaptured());
    EXPECT_FALSE(state.expanded());
    EXPECT_FALSE(state.inputNote());
    EXPECT_EQ(state.stopKeys(), (std::vector<std::string>{"Ctrl", "Alt", "Space"}));
    EXPECT_EQ(state.changeModeKeys(), (std::vector<std::string>{"Alt", "Shift", "K"}));
    EXPECT_FALSE(state.needsAttention());
    EXPECT_FALSE(state.showsMini());
    EXPECT_NE(state.meter(), nullptr);
}

TEST(RecorderState, TheMiniPillGivesWayOnlyToResultsThatNeedAttention) {
    struct Case {
        const char* name;
        Phase phase;
        bool needsAttention;
    };
    const std::vector<Case> cases{
        {"idle", Phase::idle(), false},
        {"recording", Phase::recording(), false},
        {"confirmingCancel", Phase::confirmingCancel(), false},
        {"processing", Phase::processing(), false},
        {"noVoice", Phase::noVoice(), false},
        {"pasted", Phase::showing({"Hello", true, std::nullopt, false}), false},
        {"pasted with note", Phase::showing({"Hello", true, "Two substitutions", false}), false},
        {"not pasted", Phase::showing({"Hello", false, std::nullopt, false}), true},
        {"error", Phase::showing({"The microphone could not start.", true, std::nullopt, true}), true},
        {"unpasted error", Phase::showing({"Failed", false, std::nullopt, true}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderState state;
        state.setPhase(c.phase);
        EXPECT_EQ(state.needsAttention(), c.needsAttention);
        state.setStyle(RecorderStyle::mini);
        EXPECT_EQ(state.showsMini(), !c.needsAttention);
        state.setExpanded(true);
        EXPECT_FALSE(state.showsMini());
        state.setExpanded(false);
        for (RecorderStyle style : {RecorderStyle::classic, RecorderStyle::none}) {
            state.setStyle(style);
            EXPECT_FALSE(state.showsMini());
        }
    }
}

TEST(RecorderState, AnAbsentNoteDiffersFromAnEmptyOne) {
    const Result absent{"Hello", true, std::nullopt, false};
    const Result empty{"Hello", true, "", false};
    EXPECT_NE(absent, empty);
    EXPECT_NE(Phase::showing(absent), Phase::showing(empty));
    EXPECT_EQ(Phase::showing(absent), Phase::showing(Result{"Hello", true, std::nullopt, false}));
    EXPECT_NE(Phase::showing(absent), Phase::showing(Result{"Hello", false, std::nullopt, false}));
    EXPECT_NE(Phase::showing(absent), Phase::showing(Result{"Hello", true, std::nullopt, true}));
    EXPECT_NE(Phase::idle(), Phase::noVoice());
}

TEST(RecorderState, EveryAssignmentIsAnnouncedOnItsOwnSignal) {
    RecorderState state;
    QSignalSpy phase(&state, &RecorderState::phaseChanged);
    QSignalSpy style(&state, &RecorderState::styleChanged);
    QSignalSpy expanded(&state, &RecorderState::expandedChanged);
    QSignalSpy stopKeys(&state, &RecorderState::stopKeysChanged);
    QSignalSpy note(&state, &RecorderState::inputNoteChanged);
    state.setPhase(Phase::recording());
    state.setPhase(Phase::recording());  // the same value again is still an assignment
    state.setStopKeys({"Right Super"});
    state.setInputNote("The chosen microphone is not connected: using the default.");
    EXPECT_EQ(phase.count(), 2);
    EXPECT_EQ(stopKeys.count(), 1);
    EXPECT_EQ(note.count(), 1);
    EXPECT_EQ(style.count(), 0);
    EXPECT_EQ(expanded.count(), 0);
    EXPECT_EQ(state.stopKeys(), std::vector<std::string>{"Right Super"});
}

TEST(RecorderState, ResetLevelsLeavesTheMeterAsNewAndAnEmptyPushChangesNothing) {
    using std::chrono::seconds;
    const auto now = LevelMeter::Clock::now();
    LevelMeter fresh;
    fresh.frame(now);
    const std::vector<float> silent = fresh.frame(now + seconds(1)).levels;

    RecorderState state;
    const std::shared_ptr<LevelMeter> meter = state.meter();
    state.push(std::vector<float>(40, 0.9f));
    state.meter()->frame(now);
    EXPECT_NE(state.meter()->frame(now + seconds(1)).levels, silent);

    state.resetLevels();
    EXPECT_EQ(state.meter(), meter);  // the same meter, never replaced
    state.meter()->frame(now + seconds(2));
    EXPECT_EQ(state.meter()->frame(now + seconds(3)).levels, silent);

    state.push(std::vector<float>{});
    EXPECT_EQ(state.meter()->frame(now + seconds(4)).levels, silent);
}

}  // namespace
}  // namespace kessa
