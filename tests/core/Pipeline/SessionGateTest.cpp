#include "KessaCore/Pipeline/SessionGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KessaCore/Base/UUID.h"

namespace kessa {
namespace {

TEST(SessionGate, OneSessionAtATimeWithACanonicalId) {
    SessionGate gate;
    EXPECT_EQ(gate.phase(), SessionPhase::idle);
    auto first = gate.begin();
    ASSERT_TRUE(first);
    EXPECT_TRUE(isCanonicalUUID(first->description()));
    ASSERT_TRUE(gate.advance(*first, SessionPhase::transcribing));
    EXPECT_EQ(gate.begin(), std::nullopt);
    EXPECT_EQ(gate.active(), first);
    EXPECT_EQ(gate.phase(), SessionPhase::transcribing);
}

TEST(SessionGate, PhasesOnlyMoveForward) {
    SessionGate gate;
    auto s = *gate.begin();
    EXPECT_FALSE(gate.advance(s, SessionPhase::recording));  // staying is refused
    EXPECT_TRUE(gate.advance(s, SessionPhase::rewriting));   // skipping is allowed
    EXPECT_FALSE(gate.advance(s, SessionPhase::transcribing));
    EXPECT_TRUE(gate.advance(s, SessionPhase::outputting));
    EXPECT_FALSE(gate.advance(s, SessionPhase::outputting));
    EXPECT_EQ(gate.phase(), SessionPhase::outputting);
}

TEST(SessionGate, OutputIsClaimedOnceAndStaleIdsChangeNothing) {
    SessionGate gate;
    auto s = *gate.begin();
    EXPECT_TRUE(gate.claimOutput(s));
    EXPECT_FALSE(gate.claimOutput(s));
    EXPECT_EQ(gate.phase(), SessionPhase::outputting);
    gate.end(s);
    EXPECT_EQ(gate.phase(), SessionPhase::idle);
    EXPECT_FALSE(gate.claimOutput(s));
    EXPECT_FALSE(gate.advance(s, SessionPhase::outputting));

    auto next = *gate.begin();
    EXPECT_NE(next, s);
    gate.end(s);  // the old id cannot end the new session
    EXPECT_EQ(gate.active(), next);
    EXPECT_TRUE(gate.claimOutput(next));  // claimed is reset for the new session
}

TEST(SessionGate, CancelClearsWhateverIsLive) {
    SessionGate gate;
    EXPECT_EQ(gate.cancel(), std::nullopt);
    EXPECT_EQ(gate.phase(), SessionPhase::idle);
    auto s = gate.begin();
    EXPECT_EQ(gate.cancel(), s);
    EXPECT_EQ(gate.active(), std::nullopt);
}

TEST(SessionGate, ExactlyOneConcurrentClaimWins) {
    for (int round = 0; round < 50; ++round) {
        SessionGate gate;
        auto s = *gate.begin();
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&] { winners += gate.claimOutput(s) ? 1 : 0; });
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners, 1);
    }
}

}  // namespace
}  // namespace kessa
