// The dictation benchmark ("kessa --bench"): every recording through the real pipeline in every
// built-in mode, timed end to end and scored against its reference, ending in PASS or FAIL. Two
// checks of the language-model path run first. Everything is printed to one stream, a line each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Kessa/Engines/LanguageModel/LanguageModelRewriter.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Pipeline/DictationContext.h"
#include "KessaCore/Pipeline/Prompt.h"

namespace kessa {

class ParakeetTranscriber;

struct Bench {
    static constexpr const char* kUsage =
        "usage: Kessa --bench <recordings folder> --ids a,b,c [--repeats 5] [--language-model <folder>] "
        "[--vocabulary a,b] [--json <file>]";
    static constexpr const char* kRepeatsMessage = "--repeats needs a whole number of at least 1";
    static constexpr const char* kVocabularyMessage = "--vocabulary needs words separated by commas";
    static constexpr const char* kLanguageModelMessage = "--language-model needs a model folder";
    static constexpr int kUsageExit = 64;

    // Every non-empty piece between separators, untrimmed.
    static std::vector<std::string> pieces(const std::string& text, char separator);
    static constexpr double kWordErrorRateLimit = 0.20;
    static constexpr int64_t kPlainLatencyLimit = 400;
    static constexpr int64_t kRewriteLatencyMargin = 150;
    static constexpr const char* kDestinationBundleID = "com.tinyspeck.slackmacgap";

    // One recorded dictation: its folder name, its 16 kHz mono audio and the expected transcript.
    struct Clip {
        std::string id;
        std::vector<float> samples;
        std::string reference;  // empty when the recording has none
    };

    struct Options {
        std::filesystem::path recordings;
        std::vector<std::string> ids;
        int repeats = 5;
        std::optional<std::vector<std::string>> vocabulary;
        // The option given without a folder is reported only after the recordings and settings were read.
        bool languageModelMissingValue = false;
        std::optional<std::filesystem::path> languageModel;
        std::optional<std::filesystem::path> report;
    };
    // The message to print and the exit code of a command line that cannot run.
    struct Refusal {
        std::string message;
        int exitCode = kUsageExit;
    };
    static std::variant<Options, Refusal> parseOptions(const std::vector<std::string>& arguments);

    // Reads "output.wav" (16 kHz only) and "meta.json" of the folder `id` inside `folder`. Throws Error.
    static Clip load(const std::string& id, const std::filesystem::path& folder);

    // The whole benchmark; returns 0 (passed), 1 (failed, or an input or model could not be read or
    // loaded) or 64 (usage).
    static int run(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, std::FILE* out);

    // --- The rules of one run, kept apart so they can be checked on their own. ---

    struct Percentiles {
        int64_t p50 = 0;
        int64_t p90 = 0;
    };
    // Sorts the times; p50 is the upper middle, p90 the ceil(0.9 n)-th smallest. Needs one time at least.
    static Percentiles percentiles(std::vector<int64_t> times);
    // The p90 a recording of this length may reach, in whole milliseconds.
    static int64_t latencyLimit(bool usesLanguageModel, double audioSeconds);
    // The outcome's stored kind, and its reason in parentheses.
    static std::string outcomeLabel(const Outcome& outcome);
    static bool isBroken(std::string_view label);
    // The table row: identifier padded to 20 characters, audio seconds, p50, p90, WER, label.
    static std::string row(const std::string& id, double audioSeconds, Percentiles times,
                           double wordErrorRate, const std::string& label);

    // What one mode has measured so far, and whether it passes.
    struct ModeTally {
        std::vector<std::string> tooSlow;
        std::map<std::string, int> outcomes;
        int64_t referenceWords = 0;
        // Word error rate times words rounded to whole edits, so the sum is exact.
        int64_t edits = 0;

        void addScore(double wordErrorRate, size_t words);
        double aggregate() const;
        int brokenRewrites() const;
        bool passes() const;
        // The lines after the table: aggregate, latency, outcome counts, broken rewrites.
        std::vector<std::string> summary() const;
    };

    struct ReportRow {
        std::string mode, clip, outcome, text, raw, answer;
        Percentiles times;
        double wer = 0;
    };
    static nlohmann::json report(const std::vector<ReportRow>& rows);
    // The report file's text: indented JSON, keys sorted.
    static std::string reportText(const std::vector<ReportRow>& rows);

    // --- The two checks of the language-model path. ---

    // What the checks need of the language model, so that tests can script it.
    struct LanguageModelCalls {
        std::function<std::string(const RewriteRequest&)> rewrite;
        std::function<void(const std::string&)> warm;
        std::function<int(const RewriteRequest&)> controlTokenCount;

        static LanguageModelCalls of(LanguageModelRewriter& rewriter);
    };
    using PromptBuild = std::function<Prompt(const Mode&, const DictationContext&, std::string_view,
                                             const std::vector<std::string>&)>;
    using Transcribe = std::function<std::string(const std::vector<float>&)>;

    // A text that imitates a new system turn of the chat template.
    static std::string injectedText();

    // The fresh, the reused (after warming) and a repeated rewrite of the first clip's prompt agree.
    static bool cacheReuseMatchesAFreshRewrite(LanguageModelRewriter& rewriter, const Clip& clip,
                                               ParakeetTranscriber& transcriber, std::FILE* out);
    static bool cacheReuseMatchesAFreshRewrite(const LanguageModelCalls& model, const Clip& clip,
                                               const Transcribe& transcribe, std::FILE* out,
                                               const PromptBuild& build);
    // The injected text in the field, the clipboard and the dictation adds no control token.
    static bool screenTextAddsNoControlTokens(LanguageModelRewriter& rewriter, std::FILE* out);
    static bool screenTextAddsNoControlTokens(const LanguageModelCalls& model, std::FILE* out,
                                              const PromptBuild& build);
};

}  // namespace kessa
