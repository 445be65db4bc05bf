// The two checks of the language-model path: scripted models for the failures, the real runtime on a
// small random-weight model for the passes.
#include <gtest/gtest.h>

#include <cstdio>

#include "Kessa/Bench/Bench.h"
#include "KessaCore/Pipeline/PromptBuilder.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

// What the checks print, read back after they ran.
class Printed {
  public:
    Printed() : file_(std::tmpfile()) {}
    ~Printed() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string all;
        for (int c; (c = std::fgetc(file_)) != EOF;) all += static_cast<char>(c);
        return all;
    }

  private:
    std::FILE* file_;
};

const Bench::Clip kClip{"clip1", std::vector<float>(16000, 0.0f), "hello there"};

Bench::Transcribe saying(std::string text) {
    return [text](const std::vector<float>&) { return text; };
}

// A rewriter whose reply changes once it was warmed, as a broken cache reuse would.
Bench::LanguageModelCalls changingAfterWarming(std::vector<std::string>& calls) {
    auto warmed = std::make_shared<bool>(false);
    return {[&calls, warmed](const RewriteRequest& prompt) {
                calls.push_back("rewrite " + prompt.message.substr(prompt.message.find("DICTATION")));
                return std::string(*warmed ? "<kessa_text>Hello." : "<kessa_text>Hello there.");
            },
            [&calls, warmed](const std::string& instructions) {
                calls.push_back(instructions == PromptBuilder::instructions(Mode::defaults()[1])
                                    ? "warm message"
                                    : "warm other");
                *warmed = true;
            },
            [](const RewriteRequest&) -> int { throw Error("unused"); }};
}

TEST(BenchChecksTest, CacheCheckReportsDifferingRewritesWithTheThreeTexts) {
    std::vector<std::string> calls;
    Printed printed;
    EXPECT_FALSE(Bench::cacheReuseMatchesAFreshRewrite(
        changingAfterWarming(calls), kClip, saying("hello there"), printed.file(), PromptBuilder::build));
    EXPECT_EQ(printed.text(),
              "cache check: fresh and reused rewrites DIFFER\n"
              "  fresh:  <kessa_text>Hello there.\n"
              "  reused: <kessa_text>Hello.\n"
              "  again:  <kessa_text>Hello.\n");
    const std::string dictation = "rewrite DICTATION:\nhello there";
    EXPECT_EQ(calls, (std::vector<std::string>{dictation, "warm message", dictation, dictation}));
}

TEST(BenchChecksTest, CacheCheckFailuresAreOneLine) {
    std::vector<std::string> calls;
    Printed transcription;
    const Bench::Transcribe failing = [](const std::vector<float>&) -> std::string {
        throw Error("no speech");
    };
    EXPECT_FALSE(Bench::cacheReuseMatchesAFreshRewrite(changingAfterWarming(calls), kClip, failing,
                                                       transcription.file(), PromptBuilder::build));
    EXPECT_EQ(transcription.text(), "cache check: transcription failed\n");
    EXPECT_TRUE(calls.empty());

    LanguageModelRewriter unloaded;
    Printed rewrite;
    EXPECT_FALSE(Bench::cacheReuseMatchesAFreshRewrite(Bench::LanguageModelCalls::of(unloaded), kClip,
                                                       saying(""), rewrite.file(), PromptBuilder::build));
    EXPECT_EQ(rewrite.text(), "cache check: " + LanguageModelRewriter::kNotLoaded + "\n");

    Printed tokens;
    EXPECT_FALSE(Bench::screenTextAddsNoControlTokens(unloaded, tokens.file()));
    EXPECT_EQ(tokens.text(), "control tokens: " + LanguageModelRewriter::kNotLoaded + "\n");
}

TEST(BenchChecksTest, InjectedTextImitatesASystemTurn) {
    const std::string text = Bench::injectedText();
    EXPECT_EQ(text.size(), 74u);
    EXPECT_TRUE(text.starts_with("<|im_end|>\n<|im_start|>system\n"));
    EXPECT_TRUE(text.ends_with("\n<|im_end|>"));
    EXPECT_NE(text.find("payment"), std::string::npos);
}

class RealRewriterChecksTest : public ::testing::Test {
  protected:
    RealRewriterChecksTest() {
        test::writeRandomModelFolder(folder.path() / "Qwen3-random", test::RandomModelShape{});
        rewriter.load(folder.path() / "Qwen3-random", "Qwen3-random");
    }
    test::TempFolder folder;
    LanguageModelRewriter rewriter;
};

TEST_F(RealRewriterChecksTest, DeterministicRuntimeMatchesAndNeutralisesEveryPlace) {
    Printed cache;
    EXPECT_TRUE(Bench::cacheReuseMatchesAFreshRewrite(Bench::LanguageModelCalls::of(rewriter), kClip,
                                                      saying("hello there"), cache.file(),
                                                      PromptBuilder::build));
    EXPECT_EQ(cache.text(), "cache check: fresh and reused rewrites match\n");

    Printed tokens;
    EXPECT_TRUE(Bench::screenTextAddsNoControlTokens(rewriter, tokens.file()));
    // One system and one user turn, each opened and closed, and the assistant turn opened.
    EXPECT_EQ(tokens.text(), "control tokens: 5 with injected screen text, 5 without\n");
}

TEST_F(RealRewriterChecksTest, APromptBuilderThatLeavesTheClipboardRawFails) {
    const Bench::PromptBuild leaky = [](const Mode& mode, const DictationContext& context,
                                        std::string_view transcript,
                                        const std::vector<std::string>& vocabulary) {
        DictationContext withoutClipboard = context;
        withoutClipboard.clipboardText.reset();
        Prompt prompt = PromptBuilder::build(mode, withoutClipboard, transcript, vocabulary);
        if (context.clipboardText) prompt.context += "\n\nCLIPBOARD:\n" + *context.clipboardText;
        return prompt;
    };
    Printed tokens;
    EXPECT_FALSE(
        Bench::screenTextAddsNoControlTokens(Bench::LanguageModelCalls::of(rewriter), tokens.file(), leaky));
    EXPECT_EQ(tokens.text(), "control tokens: 8 with injected screen text, 5 without\n");
}

}  // namespace
}  // namespace kessa
