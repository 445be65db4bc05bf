#include "KessaCore/Pipeline/DictationPipeline.h"

#include <cmath>

#include "KessaCore/TextRules/Cleanup.h"
#include "KessaCore/TextRules/EditValidator.h"
#include "KessaCore/Pipeline/OutputSanitizer.h"
#include "KessaCore/Pipeline/PromptBuilder.h"
#include "KessaCore/Pipeline/ResponseParser.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/TextRules/VocabularyBoost.h"

namespace kessa {
namespace {

constexpr const char* kUnknownError = "An unknown error occurred.";

}  // namespace

DictationPipeline::DictationPipeline(std::shared_ptr<Transcriber> transcriber, std::shared_ptr<Rewriter> rewriter,
                                     std::shared_ptr<ContextProvider> contextProvider,
                                     std::optional<std::chrono::milliseconds> deadline)
    : transcriber_(std::move(transcriber)),
      rewriter_(std::move(rewriter)),
      contextProvider_(std::move(contextProvider)),
      deadline_(deadline) {}

std::chrono::milliseconds DictationPipeline::rewriteDeadline(double speechSeconds) {
    const double extra = std::round(std::max(speechSeconds - 10.0, 0.0) * 60.0);  // halves away from zero
    const auto deadline = rewriteDeadlineBase + std::chrono::milliseconds(static_cast<int64_t>(extra));
    return std::min(deadline, std::chrono::milliseconds(rewriteDeadlineCap));
}

DictationPipeline::Race DictationPipeline::answer(const std::shared_ptr<Rewriter>& rewriter, const Prompt& prompt,
                                                  std::chrono::nanoseconds within) {
    auto task = Task<Race>::run([rewriter, prompt](std::stop_token stop) -> Race {
        try {
            return Race{Race::Answer{rewriter->rewrite(prompt, stop)}};
        } catch (const std::exception& error) {
            return Race{Race::Failed{error.what()}};
        } catch (...) {
            return Race{Race::Failed{kUnknownError}};
        }
    });
    try {
        if (auto value = valueOf(task, within)) return *value;
    } catch (const std::exception& error) {  // the task's thread could not start
        return Race{Race::Failed{error.what()}};
    }
    return Race{Race::TimedOut{}};
}

PipelineResult DictationPipeline::run(const std::vector<float>& samples, const Mode& mode, const Settings& settings,
                                      const std::optional<AppInfo>& destination) const {
    const auto start = std::chrono::steady_clock::now();
    // The last guard of the promise that every run ends in a result.
    auto failed = [&](const std::string& description) {
        Timings timings;
        timings.total = millisecondsSince(start);
        return PipelineResult{std::nullopt, "", Outcome{Outcome::Kind::failed, "the dictation failed: " + description},
                              {}, {}, timings};
    };
    try {
        return runSteps(samples, mode, settings, destination);
    } catch (const std::exception& error) {
        return failed(error.what());
    } catch (...) {
        return failed(kUnknownError);
    }
}

PipelineResult DictationPipeline::runSteps(const std::vector<float>& samples, const Mode& mode,
                                           const Settings& settings, const std::optional<AppInfo>& destination) const {
    const auto start = std::chrono::steady_clock::now();
    const double speechSeconds = static_cast<double>(samples.size()) / sampleRate;
    Timings timings;

    auto finish = [&](std::optional<std::string> text, std::string rawText, Outcome outcome,
                      std::optional<Prompt> prompt, std::vector<Substitution> substitutions) {
        timings.total = millisecondsSince(start);
        return PipelineResult{std::move(text), std::move(rawText), std::move(outcome), std::move(prompt),
                              std::move(substitutions), timings};
    };

    if (speechSeconds < shortestSpeechSeconds) return finish(std::nullopt, "", Outcome{Outcome::Kind::noVoice}, {}, {});

    auto reading = std::make_shared<ContextReading>(contextProvider_, mode);

    const bool terminalBlocked = destination && destination->isTerminal() && !mode.rewriteInTerminals;
    const bool readsContext = mode.readsApplicationContext();
    TermsSupplier terms;
    if (settings.listensForVocabulary && !terminalBlocked && (!settings.vocabulary.empty() || readsContext)) {
        terms = [reading, readsContext, vocabulary = settings.vocabulary]() {
            if (readsContext) return VocabularyBoost::terms(vocabulary, reading->context().screenNames);
            return VocabularyBoost::terms(vocabulary, {});
        };
    }
    std::optional<std::string> language;
    if (mode.language != "auto") language = mode.language;

    Transcript transcript;
    try {
        transcript = transcriber_->transcribe(samples, language, terms);
    } catch (const std::exception& error) {
        return finish(std::nullopt, "", Outcome{Outcome::Kind::failed, "transcription failed: " + std::string(error.what())},
                      {}, {});
    } catch (...) {
        return finish(std::nullopt, "", Outcome{Outcome::Kind::failed, "transcription failed: " + std::string(kUnknownError)},
                      {}, {});
    }
    timings.transcription = millisecondsSince(start) - reading->milliseconds().value_or(0);

    const std::string rawText = unicode::trimmed(transcript.text);
    if (rawText.empty() || !(transcript.confidence >= confidenceFloor))
        return finish(std::nullopt, rawText, Outcome{Outcome::Kind::noVoice}, {}, {});

    auto boosted = VocabularyBoost::apply(transcript.proposals, rawText, settings.vocabulary);
    const std::vector<Substitution> vocabularySubstitutions = boosted.substitutions;
    const std::string cleanedUp = Cleanup::apply(boosted.text, settings.replacements);
    const std::optional<std::string> cleaned = OutputSanitizer::sanitize(cleanedUp, false);
    if (!cleaned || cleaned->empty())
        return finish(std::nullopt, rawText, Outcome{Outcome::Kind::noVoice}, {}, vocabularySubstitutions);

    if (!mode.rewrites(destination))
        return finish(*cleaned, rawText, Outcome{Outcome::Kind::plain}, {}, vocabularySubstitutions);
    if (!rewriter_ || !rewriter_->isReady())
        return finish(*cleaned, rawText, Outcome{Outcome::Kind::fallback, "the language model is not loaded"}, {},
                      vocabularySubstitutions);

    const DictationContext context = reading->context();
    timings.context = reading->milliseconds().value_or(0);

    const Prompt prompt = PromptBuilder::build(mode, context, *cleaned, settings.vocabulary);

    const auto rewriteStart = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds deadline = deadline_ ? *deadline_ : rewriteDeadline(speechSeconds);
    const std::chrono::nanoseconds allowed = deadline - (rewriteStart - start);
    const Race race = answer(rewriter_, prompt, allowed);
    timings.rewrite = millisecondsSince(rewriteStart);

    auto fallback = [&](std::string reason) {
        return finish(*cleaned, rawText, Outcome{Outcome::Kind::fallback, std::move(reason)}, prompt,
                      vocabularySubstitutions);
    };
    if (const auto* failed = std::get_if<Race::Failed>(&race.value))
        return fallback("the rewrite failed: " + failed->description);
    if (std::holds_alternative<Race::TimedOut>(race.value)) return fallback("the rewrite missed its deadline");

    const auto& reply = std::get<Race::Answer>(race.value).reply;
    const auto extracted = ResponseParser::extract(reply, PromptBuilder::responseTag);
    if (!extracted) return fallback("the rewrite had no answer tag");
    const ValidationPolicy policy = validationPolicy(mode.preset);
    const auto answerText =
        OutputSanitizer::sanitize(PromptBuilder::withoutFrame(*extracted), policy == ValidationPolicy::transform);
    if (!answerText || answerText->empty()) return fallback("the rewrite held a control character or was empty");

    const Validation verdict =
        EditValidator::validate(*cleaned, *answerText, policy, settings.vocabulary, context.screenWords);
    if (!verdict.isAccepted()) return fallback("the rewrite " + verdict.reason);
    std::vector<Substitution> substitutions = vocabularySubstitutions;
    substitutions.insert(substitutions.end(), verdict.substitutions.begin(), verdict.substitutions.end());
    return finish(*answerText, rawText, Outcome{Outcome::Kind::rewritten}, prompt, std::move(substitutions));
}

}  // namespace kessa
