#include "Kessa/Engines/Speech/SpeechRecognizerEngine.h"

#include <gtest/gtest.h>

#include "KessaCore/Pipeline/DictationPipeline.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

Mode builtIn(const std::string& key) {
    for (const Mode& mode : Mode::defaults())
        if (mode.key == key) return mode;
    return {};
}

// Spoken audio goes through the real recogniser and the pipeline to the text to paste.
TEST(SpeechRecognizerEngine, ADictationFromSpeechToPlainText) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    test::installPackagedSpeech(home);
    SpeechRecognizerEngine engine(LocalModels(home, "mlx-community/Qwen3-0.6B-4bit"));
    EXPECT_FALSE(engine.isLoaded());
    engine.load();
    EXPECT_TRUE(engine.isLoaded());

    DictationPipeline pipeline(engine.transcriber(), nullptr, std::make_shared<EmptyContext>());
    const std::string said = "please send the report to the team before friday";
    const PipelineResult result = pipeline.run(test::joined({test::silence(0.5), test::speak(said), test::silence(0.5)}),
                                               builtIn("voice-to-text"), Settings{}, std::nullopt);
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::plain));
    ASSERT_TRUE(result.text.has_value());
    EXPECT_LE(test::wordErrorRate(said, *result.text), 0.25) << *result.text;
    EXPECT_GT(result.timings.transcription, 0);
}

TEST(SpeechRecognizerEngine, SilenceIsNoVoiceAndMissingModelsFailTheRun) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    SpeechRecognizerEngine missing(LocalModels(home, "mlx-community/Qwen3-0.6B-4bit"));
    EXPECT_THROW(missing.load(), ParakeetTranscriber::NotInstalled);
    EXPECT_FALSE(missing.isLoaded());
    DictationPipeline failing(missing.transcriber(), nullptr, std::make_shared<EmptyContext>());
    const PipelineResult failed =
        failing.run(test::silence(1.0), builtIn("voice-to-text"), Settings{}, std::nullopt);
    EXPECT_EQ(failed.outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(failed.outcome.reason, "transcription failed: " + std::string(ParakeetTranscriber::NotInstalled().what()));

    test::installPackagedSpeech(home);
    SpeechRecognizerEngine engine(LocalModels(home, "mlx-community/Qwen3-0.6B-4bit"));
    DictationPipeline pipeline(engine.transcriber(), nullptr, std::make_shared<EmptyContext>());
    const PipelineResult quiet = pipeline.run(test::silence(2.0), builtIn("voice-to-text"), Settings{}, std::nullopt);
    EXPECT_EQ(quiet.outcome, Outcome(Outcome::Kind::noVoice));
}

TEST(SpeechRecognizerEngine, ProposalsBecomeThePipelinesWordRanges) {
    SpeechTranscript speech{"call anna lisa now", 0.8, {}, {{"anna lisa", "Anneliese", {1, 3}}}};
    const Transcript transcript = SpeechRecognizerEngine::toTranscript(speech);
    EXPECT_EQ(transcript.text, "call anna lisa now");
    EXPECT_DOUBLE_EQ(transcript.confidence, 0.8);
    ASSERT_EQ(transcript.proposals.size(), 1u);
    EXPECT_EQ(transcript.proposals[0], (VocabularyBoost::Proposal{"anna lisa", "Anneliese", {1, 3}}));
    // Applied by the pipeline's boost, the proposal gives the vocabulary spelling.
    auto boosted = VocabularyBoost::apply(transcript.proposals, transcript.text, {"Anneliese"});
    EXPECT_EQ(boosted.text, "call Anneliese now");
}

}  // namespace
}  // namespace kessa
