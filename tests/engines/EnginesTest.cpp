// The engine life cycle with scripted engines, a hand-stepped scheduler and a fake clock.
#include <gtest/gtest.h>

#include <deque>

#include "Kessa/Engines/Engines.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Pipeline/PromptBuilder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using Status = Engines::Status;
using Kind = Status::Kind;

// Main-thread work, background work and timers, all run only when the test says so.
class ManualScheduler final : public EngineScheduler {
  public:
    void onMain(std::function<void()> work) override { main_.push_back(std::move(work)); }
    void inBackground(std::function<void()> work) override { background_.push_back(std::move(work)); }
    std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(work), false});
        timers_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Runs queued work (main first) until nothing is left.
    void runAll() {
        while (!main_.empty() || !background_.empty()) {
            auto& queue = main_.empty() ? background_ : main_;
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    // Runs only the main thread's queue: background work stays pending (a load under way).
    void runMain() {
        while (!main_.empty()) {
            auto work = std::move(main_.front());
            main_.pop_front();
            work();
        }
    }
    void advance(std::chrono::seconds by) {
        now_ += by;
        for (auto& timer : timers_) {
            if (!timer->cancelled && !timer->fired && timer->due <= now_) {
                timer->fired = true;
                onMain(timer->work);
            }
        }
        runAll();
    }
    int armedTimers() const {
        int count = 0;
        for (const auto& timer : timers_) count += (!timer->cancelled && !timer->fired);
        return count;
    }

  private:
    struct Entry {
        std::chrono::seconds due;
        std::function<void()> work;
        bool cancelled;
        bool fired = false;
    };
    class Handle final : public Timer {
      public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        void cancel() override { entry_->cancelled = true; }

      private:
        std::shared_ptr<Entry> entry_;
    };

    std::deque<std::function<void()>> main_, background_;
    std::vector<std::shared_ptr<Entry>> timers_;
    std::chrono::seconds now_{0};
};

class ScriptedSpeech final : public SpeechEngine {
  public:
    void load() override {
        ++loads;
        if (failure) throw Error(*failure);
        loaded = true;
    }
    bool isLoaded() const override { return loaded; }
    std::shared_ptr<Transcriber> transcriber() override { return nullptr; }
    std::vector<std::string> supportedLanguages() const override { return {"en"}; }

    std::optional<std::string> failure;
    bool loaded = false;
    int loads = 0;
};

class ScriptedLanguage final : public LanguageEngine {
  public:
    void load(const fs::path& folder, const std::string& modelID) override {
        calls.push_back("load " + modelID + " from " + folder.filename().string());
        if (cancelNextLoad) {
            cancelNextLoad = false;
            throw EngineCancelled();
        }
        if (loadFailure) throw Error(*loadFailure);
        ready = true;
    }
    void warm(const std::string& instructions) override {
        calls.push_back("warm " + instructions.substr(0, 20));
        if (warmFailure) throw Error(*warmFailure);
    }
    void unload() override {
        calls.push_back("unload");
        ready = false;
    }
    bool isReady() const override { return ready; }
    std::shared_ptr<Rewriter> rewriter() override { return nullptr; }

    std::vector<std::string> calls;
    bool ready = false;
    bool cancelNextLoad = false;
    std::optional<std::string> loadFailure, warmFailure;
};

Mode modeWith(ModePreset preset) {
    Mode mode;
    mode.key = preset == ModePreset::voiceToText ? "voice" : "super";
    mode.name = mode.key;
    mode.preset = preset;
    mode.instructions = "Rewrite the dictation as clean prose.";
    return mode;
}

class EnginesTest : public ::testing::Test {
  protected:
    void installSpeech() const {
        const LocalModels models(home, RewriteModel::fast().repo);
        for (const char* file : LocalModels::kAcousticModelFiles)
            test::writeFile(models.parakeetDirectory() / LocalModels::kAcousticModelFolder / file, "x");
        test::writeFile(models.parakeetDirectory() / LocalModels::kDictionaryFile, "x");
        test::writeFile(models.parakeetDirectory() / LocalModels::kLanguageModelFile, "x");
        test::writeFile(models.vadDirectory() / LocalModels::kVoiceDetectorFile, "{}");
    }
    void installLanguageModel(const RewriteModel& model) const {
        const LocalModels models(home, model.repo);
        const fs::path snapshot =
            models.huggingFaceCache() / models.languageModelCacheName() / "snapshots" / "rev1";
        for (const char* file : {"config.json", "tokenizer.json", "model.safetensors"})
            test::writeFile(snapshot / file, "x");
    }

    std::unique_ptr<Engines> make(const RewriteModel& requested) {
        Engines::Parts parts;
        parts.makeSpeech = [this](const LocalModels&) { return speech; };
        parts.language = language;
        parts.scheduler = scheduler;
        parts.installer = [this](const LocalModels& models,
                                 const std::function<void(const std::string&, double)>& progress) {
            installedRepos.push_back(models.languageModelRepo());
            progress("Speech model", 0);
            progress("Speech model", 0.5);
            if (installLandsSpeech) installSpeech();
            if (installFailure) throw Error(*installFailure);
            installLanguageModel(RewriteModel::named(
                RewriteModel::careful().repo == models.languageModelRepo() ? RewriteModel::careful().id
                                                                           : RewriteModel::fast().id));
            progress("Ready", 1);
        };
        auto engines = std::make_unique<Engines>(home, requested, std::move(parts));
        engines->onStatus = [this](const Status& status) { statuses.push_back(status); };
        return engines;
    }
    std::unique_ptr<Engines> startedReady(const RewriteModel& model = RewriteModel::fast()) {
        installSpeech();
        installLanguageModel(model);
        auto engines = make(model);
        engines->start(modeWith(ModePreset::superMode));
        scheduler->runAll();
        EXPECT_EQ(engines->status(), Status::ready());
        language->calls.clear();
        statuses.clear();
        return engines;
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> result;
        for (const auto& status : statuses) result.push_back(status.kind);
        return result;
    }

    test::TempFolder folder;
    const KessaHome home{folder.path()};
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedSpeech> speech = std::make_shared<ScriptedSpeech>();
    std::shared_ptr<ScriptedLanguage> language = std::make_shared<ScriptedLanguage>();
    std::vector<Status> statuses;
    std::vector<std::string> installedRepos;
    std::optional<std::string> installFailure;
    bool installLandsSpeech = false;
};

TEST(EnginesStatus, EqualityComparesTheCaseAndItsPayload) {
    EXPECT_EQ(Status::installing("Speech model", 0.5), Status::installing("Speech model", 0.5));
    EXPECT_NE(Status::installing("Speech model", 0.5), Status::installing("Speech model", 0.6));
    EXPECT_NE(Status::installing("Speech model", 0.5), Status::installing("Keyword model", 0.5));
    EXPECT_EQ(Status::failed("a"), Status::failed("a"));
    EXPECT_NE(Status::failed("a"), Status::failed("b"));
    EXPECT_NE(Status::ready(), Status::loading());
    EXPECT_EQ(Status::missing(), Status::missing());
}

TEST_F(EnginesTest, StartLoadsSpeechThenTheLanguageModelWarmedForTheMode) {
    installSpeech();
    installLanguageModel(RewriteModel::fast());
    auto engines = make(RewriteModel::fast());
    EXPECT_EQ(engines->status(), Status::missing());
    engines->start(modeWith(ModePreset::superMode));
    EXPECT_EQ(engines->status(), Status::loading());
    scheduler->runAll();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::loading, Kind::ready}));
    EXPECT_EQ(speech->loads, 1);
    const std::string instructions =
        PromptBuilder::instructions(modeWith(ModePreset::superMode)).substr(0, 20);
    EXPECT_EQ(language->calls,
              (std::vector<std::string>{"load qwen3-0.6b from rev1", "warm " + instructions}));
    EXPECT_EQ(scheduler->armedTimers(), 1);
}

TEST_F(EnginesTest, VoiceModeStillLoadsTheLanguageModelAtStartButNeverWarmsIt) {
    auto engines = startedReady();
    engines->start(modeWith(ModePreset::voiceToText));
    scheduler->runAll();
    EXPECT_EQ(language->calls, (std::vector<std::string>{"load qwen3-0.6b from rev1"}));
    engines->warm(modeWith(ModePreset::voiceToText));
    scheduler->runAll();
    EXPECT_EQ(language->calls.size(), 1u);
}

TEST_F(EnginesTest, StartEndsMissingOrFailedWithTheRightTexts) {
    {
        auto engines = make(RewriteModel::fast());
        engines->start(std::nullopt);
        EXPECT_EQ(statuses, (std::vector<Status>{Status::missing()}));
        EXPECT_EQ(speech->loads, 0);
    }
    installSpeech();
    {
        statuses.clear();
        auto engines = make(RewriteModel::fast());
        engines->start(std::nullopt);
        scheduler->runAll();
        EXPECT_EQ(statuses, (std::vector<Status>{Status::loading(), Status::missing()}));
        EXPECT_TRUE(speech->loaded);
    }
    installLanguageModel(RewriteModel::fast());
    {
        statuses.clear();
        speech->failure = "The speech model is not installed. Menu bar › Install Models.";
        auto engines = make(RewriteModel::fast());
        engines->start(std::nullopt);
        scheduler->runAll();
        EXPECT_EQ(engines->status(),
                  Status::failed("The speech model is not installed. Menu bar › Install Models."));
        EXPECT_TRUE(language->calls.empty());
    }
    {
        speech->failure.reset();
        language->loadFailure = "The model file is damaged.";
        auto engines = make(RewriteModel::fast());
        engines->start(modeWith(ModePreset::superMode));
        scheduler->runAll();
        EXPECT_EQ(engines->status(), Status::failed("Language model: The model file is damaged."));
        EXPECT_EQ(scheduler->armedTimers(), 0);  // no idle unload after a failed load
    }
    {
        language->loadFailure.reset();
        language->warmFailure = "Out of memory.";
        auto engines = make(RewriteModel::fast());
        engines->start(modeWith(ModePreset::superMode));
        scheduler->runAll();
        EXPECT_EQ(engines->status(), Status::failed("Language model: Out of memory."));
    }
}

TEST_F(EnginesTest, CancelledLoadTurnsLoadingIntoReadyAndLeavesOtherStatusesAlone) {
    installSpeech();
    installLanguageModel(RewriteModel::fast());
    auto engines = make(RewriteModel::fast());
    language->cancelNextLoad = true;
    engines->start(std::nullopt);
    scheduler->runAll();
    EXPECT_EQ(engines->status(), Status::ready());
    EXPECT_EQ(scheduler->armedTimers(), 0);
}

TEST_F(EnginesTest, IdleUnloadIsCancelledByADictationAndArmedAgainAtItsEnd) {
    auto engines = startedReady();
    ASSERT_EQ(scheduler->armedTimers(), 1);
    scheduler->advance(std::chrono::minutes(9));
    EXPECT_TRUE(language->ready);

    engines->dictationStarted(modeWith(ModePreset::superMode));
    scheduler->runAll();
    EXPECT_EQ(scheduler->armedTimers(), 0);
    scheduler->advance(std::chrono::minutes(30));
    EXPECT_TRUE(language->ready);  // never during a dictation

    engines->dictationEnded();
    scheduler->advance(std::chrono::minutes(9));
    EXPECT_TRUE(language->ready);  // counts from the end of the dictation
    scheduler->advance(std::chrono::minutes(1));
    EXPECT_FALSE(language->ready);
    EXPECT_EQ(language->calls, std::vector<std::string>{"unload"});
    EXPECT_EQ(engines->status(), Status::ready());  // an idle unload does not change the status

    // The next rewriting dictation loads it again, with the status left at ready.
    statuses.clear();
    engines->dictationStarted(modeWith(ModePreset::superMode));
    scheduler->runAll();
    EXPECT_TRUE(language->ready);
    EXPECT_EQ(statuses, std::vector<Status>{Status::ready()});
}

TEST_F(EnginesTest, MinutesOfZeroOrLessNeverUnload) {
    for (const std::int64_t minutes : {std::int64_t{0}, std::int64_t{-5}}) {
        SCOPED_TRACE(minutes);
        auto engines = startedReady();
        engines->activeMinutes = minutes;
        engines->dictationStarted(modeWith(ModePreset::superMode));
        engines->dictationEnded();
        scheduler->advance(std::chrono::hours(24 * 30));
        EXPECT_TRUE(language->ready);
        EXPECT_EQ(scheduler->armedTimers(), 0);
    }
}

TEST_F(EnginesTest, VoiceDictationAfterAnIdleUnloadDoesNotLoadTheLanguageModel) {
    auto engines = startedReady();
    scheduler->advance(std::chrono::minutes(10));
    ASSERT_FALSE(language->ready);
    language->calls.clear();
    engines->dictationStarted(modeWith(ModePreset::voiceToText));
    scheduler->runAll();
    engines->dictationEnded();
    EXPECT_TRUE(language->calls.empty());
}

TEST_F(EnginesTest, SwitchIsRefusedDuringADictationAndHappensWhenItEnds) {
    installLanguageModel(RewriteModel::careful());
    auto engines = startedReady();
    engines->dictationStarted(modeWith(ModePreset::superMode));
    scheduler->runAll();
    engines->useLanguageModel(RewriteModel::careful(), modeWith(ModePreset::superMode));
    scheduler->runAll();
    EXPECT_TRUE(language->calls.empty());
    EXPECT_EQ(engines->languageModel(), RewriteModel::fast());

    engines->dictationEnded();
    EXPECT_EQ(engines->status(), Status::loading());
    scheduler->runAll();
    EXPECT_EQ(engines->languageModel(), RewriteModel::careful());
    EXPECT_EQ(engines->models().languageModelRepo(), RewriteModel::careful().repo);
    ASSERT_GE(language->calls.size(), 2u);
    EXPECT_EQ(language->calls[0], "unload");
    EXPECT_EQ(language->calls[1], "load " + RewriteModel::careful().id + " from rev1");
    EXPECT_EQ(engines->status(), Status::ready());
}

TEST_F(EnginesTest, SwitchWaitsForALoadAndForReprocessingRuns) {
    installLanguageModel(RewriteModel::careful());
    auto engines = startedReady();
    bool loaded = false;
    scheduler->advance(std::chrono::minutes(10));  // unloaded while idle
    engines->reprocessStarted(modeWith(ModePreset::superMode), [&] { loaded = true; });
    engines->useLanguageModel(RewriteModel::careful(), std::nullopt);  // a load is under way: refused
    EXPECT_FALSE(loaded);
    scheduler->runAll();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(engines->languageModel(), RewriteModel::fast());  // still reprocessing
    engines->reprocessEnded();
    scheduler->runAll();
    EXPECT_EQ(engines->languageModel(), RewriteModel::careful());
}

TEST_F(EnginesTest, InstalledFallbackIsUsedWhileWantedKeepsTheChoice) {
    installSpeech();
    installLanguageModel(RewriteModel::fast());
    auto engines = make(RewriteModel::careful());
    EXPECT_EQ(engines->languageModel(), RewriteModel::fast());
    EXPECT_EQ(engines->wanted(), RewriteModel::careful());
    engines->start(std::nullopt);
    scheduler->runAll();
    EXPECT_EQ(language->calls, std::vector<std::string>{"load qwen3-0.6b from rev1"});

    // The wanted model is not installed: nothing switches.
    engines->useLanguageModel(RewriteModel::careful(), std::nullopt);
    scheduler->runAll();
    EXPECT_EQ(engines->languageModel(), RewriteModel::fast());

    // Installing it puts it in place; the end of the installation switches to it.
    statuses.clear();
    engines->install(std::nullopt);
    scheduler->runAll();
    EXPECT_EQ(installedRepos, std::vector<std::string>{RewriteModel::careful().repo});
    EXPECT_EQ(engines->languageModel(), RewriteModel::careful());
    EXPECT_EQ(statuses,
              (std::vector<Status>{Status::installing("Preparing", 0), Status::installing("Speech model", 0),
                                   Status::installing("Speech model", 0.5), Status::installing("Ready", 1),
                                   Status::ready(), Status::loading(), Status::ready()}));
}

TEST_F(EnginesTest, InstallRunsOnceAtATimeAndReportsItsFailure) {
    auto engines = make(RewriteModel::fast());
    installFailure = "The Debian package pocketsphinx-en-us is not installed.";
    engines->install(std::nullopt);
    EXPECT_TRUE(engines->isInstalling());
    engines->install(std::nullopt);  // ignored
    scheduler->runAll();
    EXPECT_EQ(installedRepos.size(), 1u);
    EXPECT_EQ(engines->status(),
              Status::failed("Install failed: The Debian package pocketsphinx-en-us is not installed."));
    EXPECT_EQ(speech->loads, 0) << "no speech model landed to load";
}

// Offline, the speech models land and the language model's download fails: dictation is ready
// without a restart, and a speech load that fails too is named beside the install's failure.
TEST_F(EnginesTest, AnInstallThatFailsAfterTheSpeechModelsLandedLoadsThem) {
    struct Case {
        std::optional<std::string> speechFailure;
        bool speechReady;
        std::string said;
    };
    const std::string offline = "Kessa could not reach the model hub.";
    const Case cases[] = {
        {std::nullopt, true, "Install failed: " + offline},
        {"The offline speech model did not load.", false,
         "Install failed: " + offline + " The offline speech model did not load."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fs::remove_all(home.models());
        speech = std::make_shared<ScriptedSpeech>();
        speech->failure = c.speechFailure;
        auto engines = make(RewriteModel::fast());
        installFailure = offline;
        installLandsSpeech = true;
        engines->install(std::nullopt);
        scheduler->runAll();
        EXPECT_EQ(speech->loads, 1);
        EXPECT_EQ(engines->speechReady(), c.speechReady);
        EXPECT_EQ(engines->status(), Status::failed(c.said));
        EXPECT_TRUE(language->calls.empty()) << "the language model is not there to load";
    }
}

TEST_F(EnginesTest, InstallWithTheWantedModelInUseStartsAgain) {
    installSpeech();
    auto engines = make(RewriteModel::fast());
    engines->install(modeWith(ModePreset::superMode));
    scheduler->runAll();
    EXPECT_EQ(speech->loads, 1);
    EXPECT_EQ(engines->status(), Status::ready());
    const auto all = kinds();
    ASSERT_GE(all.size(), 3u);
    const std::vector<Kind> tail(all.end() - 3, all.end());
    EXPECT_EQ(tail, (std::vector<Kind>{Kind::missing, Kind::loading, Kind::ready}));
}

TEST_F(EnginesTest, EveryStatusAssignmentIsHeardEvenWhenEqual) {
    auto engines = make(RewriteModel::fast());
    engines->start(std::nullopt);
    engines->start(std::nullopt);
    EXPECT_EQ(statuses, (std::vector<Status>{Status::missing(), Status::missing()}));
}

TEST(ThreadedEngineScheduler, RunsPostedWorkInOrderAndSkipsCancelledTimers) {
    auto scheduler = makeThreadedEngineScheduler();
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> order;
    const auto record = [&](int value) {
        std::lock_guard guard(lock);
        order.push_back(value);
        done.notify_all();
    };
    // Due well after the next statement and before the timer that must fire: a timer due at once
    // could run before its cancel.
    auto cancelled = scheduler->after(std::chrono::seconds(1), [&] { record(99); });
    cancelled->cancel();
    scheduler->inBackground([&] { scheduler->onMain([&] { record(3); }); });
    scheduler->onMain([&] { record(1); });
    scheduler->onMain([&] { record(2); });
    auto fired = scheduler->after(std::chrono::seconds(2), [&] { record(4); });
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return order.size() >= 4; }));
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_LT(std::find(order.begin(), order.end(), 1), std::find(order.begin(), order.end(), 2));
}

}  // namespace
}  // namespace kessa
