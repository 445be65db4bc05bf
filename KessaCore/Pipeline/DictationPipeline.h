// From the samples of one dictation, its mode, the settings and the destination to the text to
// paste: recognition, vocabulary boost, clean-up, and a rewrite raced against a deadline that is
// extracted, sanitised and validated. Never throws: every run ends in a PipelineResult.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KessaCore/Model/AppCatalog.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Pipeline/PipelineContracts.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

class DictationPipeline {
public:
    static constexpr double sampleRate = 16000;
    static constexpr double shortestSpeechSeconds = 0.3;
    static constexpr double confidenceFloor = 0.1;
    static constexpr std::chrono::milliseconds rewriteDeadlineBase{1850};
    static constexpr std::chrono::milliseconds rewriteDeadlineCap{4000};

    // How a rewrite ended: the reply, the failure's description, or the time ran out.
    struct Race {
        struct Answer {
            std::string reply;
        };
        struct Failed {
            std::string description;
        };
        struct TimedOut {};
        std::variant<Answer, Failed, TimedOut> value;
    };

    DictationPipeline(std::shared_ptr<Transcriber> transcriber, std::shared_ptr<Rewriter> rewriter,
                      std::shared_ptr<ContextProvider> contextProvider,
                      std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    PipelineResult run(const std::vector<float>& samples, const Mode& mode, const Settings& settings,
                       const std::optional<AppInfo>& destination) const;

    static std::chrono::milliseconds rewriteDeadline(double speechSeconds);
    static Race answer(const std::shared_ptr<Rewriter>& rewriter, const Prompt& prompt,
                       std::chrono::nanoseconds within);

private:
    PipelineResult runSteps(const std::vector<float>& samples, const Mode& mode, const Settings& settings,
                            const std::optional<AppInfo>& destination) const;

    std::shared_ptr<Transcriber> transcriber_;
    std::shared_ptr<Rewriter> rewriter_;
    std::shared_ptr<ContextProvider> contextProvider_;
    std::optional<std::chrono::milliseconds> deadline_;
};

}  // namespace kessa
