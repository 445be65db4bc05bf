#include "Kessa/Engines/LanguageModel/LanguageModelEngine.h"

#include <gtest/gtest.h>

#include "KessaCore/Pipeline/DictationPipeline.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

class FixedTranscriber : public Transcriber {
public:
    std::string modelID() const override { return "fixed"; }
    Transcript transcribe(const std::vector<float>&, const std::optional<std::string>&,
                          const TermsSupplier&) override {
        return {"the meeting is at ten", 0.9, {}};
    }
};

// The pipeline's prompt reaches the model as its two messages, and the reply comes back framed.
TEST(LanguageModelEngine, ThePipelineRewritesThroughTheRealModel) {
    test::TempFolder folder;
    test::writeRandomModelFolder(folder.path(), test::RandomModelShape{}, 21);
    auto rewriter = std::make_shared<LanguageModelRewriter>();
    LanguageModelEngine engine(rewriter);
    EXPECT_FALSE(engine.isReady());
    EXPECT_FALSE(engine.rewriter()->isReady());
    engine.load(folder.path(), "tiny");
    ASSERT_TRUE(engine.isReady());
    EXPECT_EQ(engine.rewriter()->modelID(), "tiny");

    Mode mode;
    for (const Mode& m : Mode::defaults())
        if (m.key == "message") mode = m;
    engine.warm(PromptBuilder::instructions(mode));

    DictationPipeline pipeline(std::make_shared<FixedTranscriber>(), engine.rewriter(), std::make_shared<EmptyContext>(),
                               std::chrono::milliseconds(120'000));
    const PipelineResult result = pipeline.run(std::vector<float>(16000, 0.0f), mode, Settings{}, std::nullopt);
    ASSERT_TRUE(result.prompt.has_value());
    // Random weights never close the answer within the token budget, so the cleaned transcript is
    // pasted; the reply itself always opens with the seeded tag.
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::fallback, "the rewrite had no answer tag"));
    EXPECT_EQ(result.text, "the meeting is at ten");
    const std::string direct = rewriter->rewrite({result.prompt->system(), result.prompt->message()});
    EXPECT_TRUE(direct.starts_with("<kessa_text>"));
    EXPECT_EQ(direct.find("</kessa_text>"), std::string::npos);

    engine.unload();
    EXPECT_FALSE(engine.rewriter()->isReady());
}

}  // namespace
}  // namespace kessa
