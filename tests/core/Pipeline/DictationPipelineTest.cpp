#include "KessaCore/Pipeline/DictationPipeline.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace kessa {

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << kOutcomeKindTexts.text(outcome.kind) << " (" << outcome.reason.value_or("no reason") << ")";
}

namespace {
using namespace std::chrono_literals;

// Scripted recogniser: returns its transcript (or throws), remembers what it was given, and can
// call the boost-term supplier the way a real one does.
class ScriptedTranscriber : public Transcriber {
public:
    Transcript transcript{"Hello there.", 0.9, {}};
    std::optional<std::string> failure;
    bool throwsNonException = false;
    bool callsSupplier = false;
    std::chrono::milliseconds work{0};

    int calls = 0;
    bool gotSupplier = false;
    std::optional<std::string> language;
    std::vector<std::string> suppliedTerms;

    std::string modelID() const override { return "scripted-speech"; }
    Transcript transcribe(const std::vector<float>&, const std::optional<std::string>& lang,
                          const TermsSupplier& terms) override {
        ++calls;
        language = lang;
        gotSupplier = static_cast<bool>(terms);
        if (callsSupplier && terms) suppliedTerms = terms();
        std::this_thread::sleep_for(work);
        if (failure) throw std::runtime_error(*failure);
        if (throwsNonException) throw 42;
        return transcript;
    }
};

class ScriptedRewriter : public Rewriter {
public:
    bool ready = true;
    std::string reply = "<kessa_text>Hello there.</kessa_text>";
    std::optional<std::string> failure;
    std::chrono::milliseconds delay{0};
    std::function<void()> atEnd;  // runs as the rewrite ends, on its thread

    std::atomic<int> calls{0};
    std::atomic<bool> sawStop{false};
    std::mutex lock;
    std::optional<Prompt> lastPrompt;

    std::string modelID() const override { return "scripted-model"; }
    bool isReady() const override { return ready; }
    std::string rewrite(const Prompt& prompt, std::stop_token stop) override {
        ++calls;
        {
            std::lock_guard guard(lock);
            lastPrompt = prompt;
        }
        auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (stop.stop_requested()) {
                sawStop = true;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (stop.stop_requested()) sawStop = true;
        if (atEnd) atEnd();
        if (failure) throw std::runtime_error(*failure);
        return reply;
    }
};

class CountingContext : public ContextProvider {
public:
    DictationContext value = [] {
        DictationContext c;
        c.timeZone = "UTC";
        c.locale = "en_US";
        c.screenNames = {"Anneliese"};
        c.screenWords = {"Anneliese"};
        return c;
    }();
    std::atomic<int> calls{0};
    std::chrono::milliseconds delay{0};
    bool throws = false;
    DictationContext context(const Mode&) override {
        ++calls;
        std::this_thread::sleep_for(delay);
        if (throws) throw std::runtime_error("The window could not be read.");
        return value;
    }
};

Mode modeNamed(const std::string& key) {
    for (const Mode& mode : Mode::defaults())
        if (mode.key == key) return mode;
    ADD_FAILURE() << "no built-in mode " << key;
    return {};
}

struct Fixture {
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<ScriptedRewriter> rewriter = std::make_shared<ScriptedRewriter>();
    std::shared_ptr<CountingContext> context = std::make_shared<CountingContext>();
    Settings settings;
    std::optional<std::chrono::milliseconds> deadline = 10s;

    PipelineResult run(const Mode& mode, size_t samples = 16000, std::optional<AppInfo> destination = {},
                       bool withRewriter = true) {
        DictationPipeline pipeline(transcriber, withRewriter ? rewriter : nullptr, context, deadline);
        return pipeline.run(std::vector<float>(samples, 0.0f), mode, settings, destination);
    }
};

TEST(DictationPipeline, TooLittleAudioIsNoVoiceWithoutRecognition) {
    Fixture f;
    auto result = f.run(modeNamed("message"), 4799);
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::noVoice));
    EXPECT_EQ(result.rawText, "");
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(f.transcriber->calls, 0);
    EXPECT_EQ(f.context->calls, 0);

    auto exact = f.run(modeNamed("voice-to-text"), 4800);
    EXPECT_EQ(f.transcriber->calls, 1);
    EXPECT_EQ(exact.outcome, Outcome(Outcome::Kind::plain));
}

TEST(DictationPipeline, RecogniserFailureAndLowConfidence) {
    Fixture f;
    f.transcriber->failure = "The speech model is not installed.";
    auto failed = f.run(modeNamed("message"));
    EXPECT_EQ(failed.outcome,
              Outcome(Outcome::Kind::failed, "transcription failed: The speech model is not installed."));
    EXPECT_EQ(failed.rawText, "");

    f.transcriber->failure.reset();
    f.transcriber->transcript = {"  hello  \n", 0.09, {}};
    auto low = f.run(modeNamed("message"));
    EXPECT_EQ(low.outcome, Outcome(Outcome::Kind::noVoice));
    EXPECT_EQ(low.rawText, "hello");

    f.transcriber->transcript.confidence = 0.1;  // exactly the floor passes
    EXPECT_NE(f.run(modeNamed("voice-to-text")).outcome.kind, Outcome::Kind::noVoice);

    f.transcriber->transcript = {"  ", 0.9, {}};
    EXPECT_EQ(f.run(modeNamed("message")).outcome, Outcome(Outcome::Kind::noVoice));
}

TEST(DictationPipeline, ErrorsOfAnyKindEndInAResult) {
    Fixture unknown;
    unknown.transcriber->throwsNonException = true;
    EXPECT_EQ(unknown.run(modeNamed("message")).outcome,
              Outcome(Outcome::Kind::failed, "transcription failed: An unknown error occurred."));

    // A context read that throws is an empty context, for the boost terms and for the rewrite.
    Fixture context;
    context.context->throws = true;
    context.transcriber->callsSupplier = true;
    context.settings.vocabulary = {"Zed"};
    auto result = context.run(modeNamed("message"));
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::rewritten));
    EXPECT_EQ(context.transcriber->suppliedTerms, std::vector<std::string>{"Zed"});
    EXPECT_EQ(context.context->calls, 1);
}

// Outcome and reason of a run, as one line.
std::string summary(const PipelineResult& result) {
    return std::string(kOutcomeKindTexts.text(result.outcome.kind)) + ": " + result.outcome.reason.value_or("");
}

TEST(DictationPipeline, TasksThatCannotStartAreAnEmptyContextAndAFailedRewrite) {
    auto child = test::inChild([](int out) {
        // No more threads for this user (root is exempt from the limit, so become nobody first).
        const rlimit none{0, 0};
        if ((::geteuid() == 0 && ::setuid(65534) != 0) || ::setrlimit(RLIMIT_NPROC, &none) != 0) {
            test::writeAll(out, "could not limit threads");
            ::_exit(0);
        }
        Fixture f;
        f.transcriber->callsSupplier = true;
        f.settings.vocabulary = {"Zed"};
        auto result = f.run(modeNamed("message"));
        test::writeAll(out, summary(result) + " | terms " + std::to_string(f.transcriber->suppliedTerms.size()) +
                                " | rewrites " + std::to_string(f.rewriter->calls));
        ::_exit(0);  // the leak checker's exit handler needs a thread of its own
    });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_EQ(child.output,
              "fallback: the rewrite failed: The task could not be started: the system allows no more threads."
              " | terms 1 | rewrites 0");
}

// Lives until the statics are torn down at exit.
std::string rewriteEndMark;

TEST(DictationPipeline, ExitWaitsForARewriteThatMissedItsDeadline) {
    auto child = test::inChild([](int out) {
        Fixture f;
        f.deadline = 20ms;
        f.rewriter->delay = 5s;
        f.rewriter->atEnd = [out] {
            std::this_thread::sleep_for(100ms);
            rewriteEndMark = "the rewrite ended";
            test::writeAll(out, rewriteEndMark);
        };
        test::writeAll(out, summary(f.run(modeNamed("message"))) + "\n");
    });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_EQ(child.output, "fallback: the rewrite missed its deadline\nthe rewrite ended");
}

TEST(DictationPipeline, NothingLeftAfterCleanupIsNoVoice) {
    Fixture f;
    f.transcriber->transcript = {"Um.", 0.9, {}};
    auto result = f.run(modeNamed("message"));
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::noVoice));
    EXPECT_EQ(result.rawText, "Um.");
    f.transcriber->transcript = {"bad\u0007char", 0.9, {}};
    EXPECT_EQ(f.run(modeNamed("message")).outcome, Outcome(Outcome::Kind::noVoice));
}

TEST(DictationPipeline, PlainWhenTheModeDoesNotRewriteHere) {
    Fixture f;
    auto voice = f.run(modeNamed("voice-to-text"));
    EXPECT_EQ(voice.outcome, Outcome(Outcome::Kind::plain));
    EXPECT_EQ(voice.text, "Hello there.");
    EXPECT_EQ(voice.prompt, std::nullopt);
    EXPECT_EQ(f.rewriter->calls, 0);

    auto terminal = f.run(modeNamed("message"), 16000, AppCatalog::info("com.apple.Terminal"));
    EXPECT_EQ(terminal.outcome, Outcome(Outcome::Kind::plain));
    EXPECT_EQ(terminal.timings.context, 0);
}

TEST(DictationPipeline, RewriterMissingOrNotReadyFallsBackWithoutReadingContext) {
    Fixture f;
    f.rewriter->ready = false;
    for (bool withRewriter : {true, false}) {
        auto result = f.run(modeNamed("message"), 16000, {}, withRewriter);
        EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::fallback, "the language model is not loaded"));
        EXPECT_EQ(result.text, "Hello there.");
        EXPECT_EQ(result.prompt, std::nullopt);
        EXPECT_EQ(result.timings.context, 0);
    }
    EXPECT_EQ(f.rewriter->calls, 0);
    EXPECT_EQ(f.context->calls, 0);
}

TEST(DictationPipeline, RewriteOutcomes) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> failure;
        Outcome expected;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"accepted", "<kessa_text>Hello there.</kessa_text>", {}, Outcome(Outcome::Kind::rewritten), "Hello there."},
        {"failed", "", "The language model is not loaded.",
         Outcome(Outcome::Kind::fallback, "the rewrite failed: The language model is not loaded."), "Hello there."},
        {"no tags", "Hello there.", {}, Outcome(Outcome::Kind::fallback, "the rewrite had no answer tag"),
         "Hello there."},
        {"one tag", "<kessa_text>Hello there.", {}, Outcome(Outcome::Kind::fallback, "the rewrite had no answer tag"),
         "Hello there."},
        {"two openings", "<kessa_text>a<kessa_text>b</kessa_text>", {},
         Outcome(Outcome::Kind::fallback, "the rewrite had no answer tag"), "Hello there."},
        {"empty", "<kessa_text> </kessa_text>", {},
         Outcome(Outcome::Kind::fallback, "the rewrite held a control character or was empty"), "Hello there."},
        {"control", "<kessa_text>Hello\u001b there.</kessa_text>", {},
         Outcome(Outcome::Kind::fallback, "the rewrite held a control character or was empty"), "Hello there."},
        {"rejected", "<kessa_text>Goodbye everyone, see you soon.</kessa_text>", {},
         Outcome(Outcome::Kind::fallback, "the rewrite replaced \"Hello there\" with \"Goodbye everyone see you soon\""),
         "Hello there."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rewriter->reply = c.reply;
        f.rewriter->failure = c.failure;
        auto result = f.run(modeNamed("message"));
        EXPECT_EQ(result.outcome, c.expected) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_TRUE(result.prompt.has_value()) << c.name;
        EXPECT_EQ(result.rawText, "Hello there.") << c.name;
    }
}

TEST(DictationPipeline, NoTimeLeftMissesTheDeadlineWithThePromptKept) {
    for (auto deadline : {0ms, -100ms}) {
        Fixture f;
        f.deadline = deadline;
        f.rewriter->delay = 2s;
        auto result = f.run(modeNamed("message"));
        EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::fallback, "the rewrite missed its deadline"));
        ASSERT_TRUE(result.prompt.has_value());
        EXPECT_EQ(result.prompt->dictation, "DICTATION:\nHello there.");
        EXPECT_LT(result.timings.rewrite, 1000);
    }
}

TEST(DictationPipeline, ASlowRewriteIsCancelledAtTheDeadline) {
    Fixture f;
    f.deadline = 50ms;
    f.rewriter->delay = 5s;
    auto result = f.run(modeNamed("message"));
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::fallback, "the rewrite missed its deadline"));
    EXPECT_LT(result.timings.total, 2000);
    for (int i = 0; i < 200 && !f.rewriter->sawStop; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(f.rewriter->sawStop);
}

TEST(DictationPipeline, MailKeepsLineBreaksAndMessageFoldsThem) {
    Fixture f;
    f.transcriber->transcript = {"hi tom the contract is ready thanks", 0.9, {}};
    f.rewriter->reply = "<kessa_text>Hi Tom,\n\nThe contract is ready.\n\nThanks,</kessa_text>";
    auto mail = f.run(modeNamed("mail"));
    EXPECT_EQ(mail.outcome, Outcome(Outcome::Kind::rewritten));
    EXPECT_EQ(mail.text, "Hi Tom,\n\nThe contract is ready.\n\nThanks,");

    f.transcriber->transcript = {"hello there", 0.9, {}};  // cleaned stays lower case
    f.rewriter->reply = "<kessa_text>Hello\nthere.</kessa_text>";
    auto message = f.run(modeNamed("message"));
    EXPECT_EQ(message.text, "Hello there.");
}

TEST(DictationPipeline, LanguageAndSupplierRules) {
    Fixture f;
    Mode mode = modeNamed("mail");  // does not read the application context
    f.run(mode);
    EXPECT_EQ(f.transcriber->language, std::nullopt);
    EXPECT_FALSE(f.transcriber->gotSupplier);  // empty vocabulary, no context: nothing to boost

    mode.language = "fr";
    f.settings.vocabulary = {"Anneliese"};
    f.run(mode);
    EXPECT_EQ(f.transcriber->language, "fr");
    EXPECT_TRUE(f.transcriber->gotSupplier);

    f.settings.listensForVocabulary = false;
    f.run(mode);
    EXPECT_FALSE(f.transcriber->gotSupplier);

    f.settings.listensForVocabulary = true;
    f.run(mode, 16000, AppCatalog::info("com.apple.Terminal"));
    EXPECT_FALSE(f.transcriber->gotSupplier);
    mode.rewriteInTerminals = true;
    f.run(mode, 16000, AppCatalog::info("com.apple.Terminal"));
    EXPECT_TRUE(f.transcriber->gotSupplier);
}

TEST(DictationPipeline, SupplierReadsContextOnceAndTranscriptionExcludesTheWait) {
    Fixture f;
    f.transcriber->callsSupplier = true;
    f.context->delay = 300ms;
    f.settings.vocabulary = {"Zed"};
    auto result = f.run(modeNamed("message"));  // reads the application context
    EXPECT_EQ(f.transcriber->suppliedTerms, (std::vector<std::string>{"Zed", "Anneliese"}));
    EXPECT_EQ(f.context->calls, 1);  // the rewrite reuses the same read
    EXPECT_GE(result.timings.context, 300);
    EXPECT_LT(result.timings.transcription, 300);  // the wait for the context is not recognition
    EXPECT_EQ(result.outcome, Outcome(Outcome::Kind::rewritten));

    // A plain outcome reports no context time even though the supplier read the context.
    Fixture plain;
    plain.transcriber->callsSupplier = true;
    Mode voice = modeNamed("voice-to-text");
    voice.useApplicationContext = true;
    auto p = plain.run(voice);
    EXPECT_EQ(p.outcome, Outcome(Outcome::Kind::plain));
    EXPECT_EQ(plain.context->calls, 1);
    EXPECT_EQ(p.timings.context, 0);
}

TEST(DictationPipeline, DeadlineGrowsWithSpeechUpToTheCap) {
    struct Case {
        double seconds;
        int64_t milliseconds;
    };
    for (const Case& c : {Case{0, 1850}, Case{10, 1850}, Case{10.5, 1880}, Case{11, 1910}, Case{20, 2450},
                          Case{30, 3050}, Case{10.0125, 1851}, Case{45.8, 3998}, Case{45.84, 4000}, Case{300, 4000}}) {
        EXPECT_EQ(DictationPipeline::rewriteDeadline(c.seconds).count(), c.milliseconds) << c.seconds;
    }
}

TEST(ContextReading, ConcurrentCallsShareOneRead) {
    auto provider = std::make_shared<CountingContext>();
    provider->delay = 50ms;
    ContextReading reading(provider, Mode::defaults().front());
    EXPECT_EQ(reading.milliseconds(), std::nullopt);
    DictationContext a, b;
    std::thread first([&] { a = reading.context(); });
    std::thread second([&] { b = reading.context(); });
    first.join();
    second.join();
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(a, b);
    ASSERT_TRUE(reading.milliseconds());
    EXPECT_GE(*reading.milliseconds(), 50);
}

TEST(EmptyContext, OnlyMomentZoneAndLocale) {
    EmptyContext empty;
    for (const Mode& mode : Mode::defaults()) {
        DictationContext c = empty.context(mode);
        EXPECT_FALSE(c.app || c.appName || c.url || c.focusedField || c.focusedFieldText || c.selectedText ||
                     c.clipboardText || c.ownerName);
        EXPECT_TRUE(c.screenWords.empty() && c.screenNames.empty());
        EXPECT_FALSE(c.timeZone.empty());
        EXPECT_FALSE(c.locale.empty());
        EXPECT_LT(std::chrono::system_clock::now() - c.date, 5s);
    }
}

}  // namespace
}  // namespace kessa
