// The local language model that tidies or rewrites a dictation. It keeps one loaded model and, for the
// active mode's instructions, a warm key-value cache of the prompt's fixed start: a rewrite reuses the
// longest cached prefix and rolls the cache back afterwards, so the prefix survives for the next one.
// Every operation may be called from any thread; model work runs one operation at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Kessa/Engines/LanguageModel/LanguageModel.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Pipeline/PromptBuilder.h"

namespace kessa {

// The two texts of a rewrite prompt: the instructions (system message) and the user message
// (context section, blank line, dictation).
struct RewriteRequest {
    std::string system;
    std::string message;
};

// A load overtaken by an unload, or a rewrite whose caller gave up.
class Cancellation : public Error {
  public:
    Cancellation() : Error("The language model's work was cancelled.") {}
};

class LanguageModelRewriter {
  public:
    // The answer's tag; the reply is framed by "<kessa_text>" and "</kessa_text>".
    static constexpr std::string_view kResponseTag = PromptBuilder::responseTag;
    // The user message of the warm-up prompt: the first line of every prompt's context section.
    static constexpr const char* kWarmUpMessage = "SYSTEM CONTEXT:\n";
    static inline const std::string kNotLoaded = "The language model is not loaded.";

    using Loader = std::function<std::unique_ptr<LanguageModel>(const std::filesystem::path& folder)>;
    // Without a loader, folders are read as Qwen3 models by our runtime.
    explicit LanguageModelRewriter(Loader loader = {});
    ~LanguageModelRewriter();
    LanguageModelRewriter(const LanguageModelRewriter&) = delete;
    LanguageModelRewriter& operator=(const LanguageModelRewriter&) = delete;

    // The identifier of the loaded model, "" when none is.
    std::string modelID() const;
    bool isReady() const;
    // Loads the folder's model (or keeps the one of that identifier already loaded); shares a load of the
    // same identifier in flight. Throws the load's error, or Cancellation when an unload came first.
    void load(const std::filesystem::path& folder, const std::string& modelID);
    // Prefills the stored cache for these instructions.
    void warm(const std::string& instructions);
    // The model's reply, always beginning with "<kessa_text>" and closed when the model ended its turn.
    // Throws Cancellation once `cancel` is requested, after the stored cache was rolled back.
    std::string rewrite(const RewriteRequest& prompt, std::stop_token cancel = {});
    // How many chat control tokens ("<|im_start|>", "<|im_end|>") the prepared prompt holds.
    int controlTokenCount(const RewriteRequest& prompt);
    void unload();

    // The most tokens a rewrite may generate for a message of this many UTF-8 bytes.
    static int tokenBudget(size_t messageBytes);

    // What the stored cache holds (for tests and diagnostics); absent when nothing is loaded.
    struct CacheState {
        std::string instructions;
        std::vector<int32_t> tokens;
        int positions = 0;  // held by the cache, -1 when there is none
    };
    std::optional<CacheState> cacheState() const;

  private:
    struct Loaded;
    std::shared_ptr<Loaded> currentLoaded() const;
    std::vector<int32_t> chatInput(Loaded& loaded, const RewriteRequest& prompt) const;

    Loader loader_;
    mutable std::mutex lock_;  // guards the four fields below
    std::shared_ptr<Loaded> loaded_;
    struct Loading {
        std::string id;
        std::shared_future<std::shared_ptr<Loaded>> task;
        uint64_t serial;  // tells one load task from another
    };
    std::optional<Loading> loading_;
    std::string loadedID_;
    int64_t generation_ = 0;
    uint64_t loadSerial_ = 0;  // counts unloads; a load installs only if it has not changed meanwhile
};

}  // namespace kessa
