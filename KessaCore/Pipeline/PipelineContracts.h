// The three interfaces the dictation pipeline depends on (recogniser, rewriter, context source),
// the records that cross them, and the one-shot, timed read of a dictation's context.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "KessaCore/Pipeline/DeadlineRace.h"
#include "KessaCore/Pipeline/DictationContext.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Pipeline/Prompt.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/TextRules/Substitution.h"
#include "KessaCore/TextRules/VocabularyBoost.h"

namespace kessa {

struct Transcript {
    std::string text;
    double confidence = 0;
    std::vector<VocabularyBoost::Proposal> proposals;

    bool operator==(const Transcript&) const = default;
};

struct PipelineResult {
    std::optional<std::string> text;  // what to paste; absent when there is nothing
    std::string rawText;
    Outcome outcome;
    std::optional<Prompt> prompt;  // present exactly when a rewrite was attempted
    std::vector<Substitution> substitutions;
    Timings timings;

    bool operator==(const PipelineResult&) const = default;
};

// Supplies the words to boost; may be called from any thread and may wait for the context read.
using TermsSupplier = std::function<std::vector<std::string>()>;

class Transcriber {
public:
    virtual ~Transcriber() = default;
    virtual std::string modelID() const = 0;
    // 16 kHz mono samples; no language means detect it; an empty supplier means no boosting.
    // Throws on failure; what() is the user-facing description.
    virtual Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
                                  const TermsSupplier& terms) = 0;
};

class Rewriter {
public:
    virtual ~Rewriter() = default;
    virtual std::string modelID() const = 0;
    // A model is loaded and can answer now.
    virtual bool isReady() const = 0;
    // The model's raw reply. Runs on a task of its own; stop is requested when the deadline passes,
    // after which whatever it returns is ignored. Throws on failure.
    virtual std::string rewrite(const Prompt& prompt, std::stop_token stop) = 0;
};

class ContextProvider {
public:
    virtual ~ContextProvider() = default;
    // Should not fail; a read that throws counts as an empty context.
    virtual DictationContext context(const Mode& mode) = 0;
};

// The provider for places without a screen to read: only the date, time zone and locale.
class EmptyContext final : public ContextProvider {
public:
    DictationContext context(const Mode&) override { return DictationContext::now(); }
};

// Reads the context of one dictation at most once, however many callers ask, and times that read.
class ContextReading {
public:
    ContextReading(std::shared_ptr<ContextProvider> provider, Mode mode)
        : provider_(std::move(provider)), mode_(std::move(mode)) {}

    DictationContext context();
    // Whole milliseconds of the read; absent until the read that started it has finished.
    std::optional<int64_t> milliseconds() const;

private:
    std::shared_ptr<ContextProvider> provider_;
    const Mode mode_;
    mutable std::mutex lock_;
    std::optional<Task<DictationContext>> reading_;
    std::optional<int64_t> milliseconds_;
};

// Whole milliseconds since an instant of the monotonic clock, cut toward zero.
inline int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kessa
