// The engine life cycle: owns the speech recogniser, the language-model rewriter and the model
// folders for the whole run; installs, loads, warms, switches and unloads them, and publishes one
// Status. The language model stays loaded only while it is wanted and is unloaded after the idle
// minutes of the settings. Used on the owning (main) thread only; long work goes through the scheduler.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kessa/Engines/EngineScheduler.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Pipeline/PipelineContracts.h"

namespace kessa {

// What the life cycle needs of the speech recogniser. load() may block and runs off the main thread;
// it throws Error with the user's sentence when the model cannot be loaded.
class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    virtual void load() = 0;
    virtual bool isLoaded() const = 0;
    virtual std::shared_ptr<Transcriber> transcriber() = 0;
    // The languages the installed recogniser understands, as two-letter codes ("en"), in its order.
    virtual std::vector<std::string> supportedLanguages() const = 0;
    // The recogniser in use once loaded, else the one installed; none when neither is known.
    virtual std::optional<RecogniserInfo> recogniser() const { return std::nullopt; }
};

// Thrown by LanguageEngine::load or warm when an unload overtook them.
class EngineCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The language model's load was cancelled."; }
};

// What the life cycle needs of the language-model rewriter. load and warm may block and run off the
// main thread; they throw Error, or EngineCancelled. unload is quick and may be called at any time.
class LanguageEngine {
  public:
    virtual ~LanguageEngine() = default;
    virtual void load(const std::filesystem::path& folder, const std::string& modelID) = 0;
    virtual void warm(const std::string& instructions) = 0;
    virtual void unload() = 0;
    virtual bool isReady() const = 0;
    virtual std::shared_ptr<Rewriter> rewriter() = 0;
};

class Engines {
  public:
    struct Status {
        enum class Kind { installing, failed, missing, loading, ready };

        Kind kind = Kind::missing;
        std::string step;     // installing
        double fraction = 0;  // installing
        std::string message;  // failed

        static Status installing(std::string step, double fraction) {
            return {Kind::installing, std::move(step), fraction, {}};
        }
        static Status failed(std::string message) { return {Kind::failed, {}, 0, std::move(message)}; }
        static Status missing() { return {Kind::missing, {}, 0, {}}; }
        static Status loading() { return {Kind::loading, {}, 0, {}}; }
        static Status ready() { return {Kind::ready, {}, 0, {}}; }

        bool operator==(const Status& other) const;
        // An install fraction as whole percent, truncated: one that is not a number or lies below 0
        // (a download of unknown size) is 0, one at 1 or above is 100.
        static int wholePercent(double fraction);
    };

    // Puts the models in place; runs off the main thread, reports (step, fraction) from any thread.
    using Installer = std::function<void(const LocalModels& models,
                                         const std::function<void(const std::string&, double)>& progress)>;
    using SpeechFactory = std::function<std::shared_ptr<SpeechEngine>(const LocalModels& models)>;

    struct Parts {
        SpeechFactory makeSpeech;
        std::shared_ptr<LanguageEngine> language;
        std::shared_ptr<EngineScheduler> scheduler;
        Installer installer;  // empty: ModelInstaller with the process's sources
    };

    // Loads nothing. Uses the requested model when installed, else the first installed offered one;
    // `wanted` keeps the request either way.
    Engines(KessaHome home, RewriteModel requested, Parts parts);
    ~Engines();
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;

    void start(const std::optional<Mode>& warming);
    void install(const std::optional<Mode>& warming);
    void warm(const Mode& mode);
    void useLanguageModel(const RewriteModel& model, const std::optional<Mode>& warming);
    void dictationStarted(const Mode& mode);
    void dictationEnded();
    // whenLoaded runs on the main thread once the mode's language model is loaded, or cannot be.
    void reprocessStarted(const Mode& mode, std::function<void()> whenLoaded);
    void reprocessEnded();

    const Status& status() const { return status_; }
    bool isInstalling() const { return status_.kind == Status::Kind::installing; }
    // The recogniser and voice detector are loaded: dictation works without the language model.
    bool speechReady() const { return speech_ && speech_->isLoaded(); }
    const LocalModels& models() const { return models_; }
    const RewriteModel& languageModel() const { return inUse_; }
    const RewriteModel& wanted() const { return wanted_; }
    std::shared_ptr<Transcriber> transcriber() const { return speech_->transcriber(); }
    std::vector<std::string> supportedLanguages() const { return speech_->supportedLanguages(); }
    std::optional<RecogniserInfo> recogniser() const { return speech_->recogniser(); }
    std::shared_ptr<Rewriter> rewriter() const { return language_->rewriter(); }

    std::function<void(const Status&)> onStatus;
    std::int64_t activeMinutes = 10;

  private:
    void setStatus(Status status);
    // After an installation failed: loads the speech models when they are in place but not loaded.
    void loadSpeechAfterFailedInstall(const std::string& installFailure);
    void loadLanguageModel(std::function<void()> done);
    void finishLoad(std::exception_ptr failure, const std::function<void()>& done);
    bool settle();
    void loadIfFreed(const Mode& mode, std::function<void()> done);
    void armIdleUnload();
    void cancelIdleUnload();
    // Runs work on the main thread later, unless the engines are gone by then.
    void later(std::function<void()> work);

    LocalModels models_;
    RewriteModel inUse_;
    RewriteModel wanted_;
    Parts parts_;
    std::shared_ptr<SpeechEngine> speech_;
    std::shared_ptr<LanguageEngine> language_;
    Status status_ = Status::missing();
    std::unique_ptr<EngineScheduler::Timer> idleUnload_;
    bool dictating_ = false;
    std::int64_t reprocessing_ = 0;
    bool loadingLanguageModel_ = false;
    std::optional<Mode> warmMode_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kessa
