#include "Kessa/Engines/LocalEngineParts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "KessaCore/Pipeline/DictationPipeline.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

// The real engines, started on a data folder that holds the packaged speech model and a small
// language model in the hub cache layout, come up ready and run a whole dictation.
TEST(LocalEngines, StartReadyAndDictateThroughTheRealEngines) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    test::installPackagedSpeech(home);
    const LocalModels models(home, RewriteModel::fast().repo);
    test::writeRandomModelFolder(models.huggingFaceCache() / models.languageModelCacheName() / "snapshots" / "rev1",
                                 test::RandomModelShape{}, 21);
    ASSERT_TRUE(models.languageModelDirectory());

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Engines::Status> statuses;
    auto scheduler = std::shared_ptr<EngineScheduler>(makeThreadedEngineScheduler());
    Engines engines(home, RewriteModel::fast(), localEngineParts(scheduler));
    engines.onStatus = [&](const Engines::Status& status) {
        std::lock_guard guard(lock);
        statuses.push_back(status);
        changed.notify_all();
    };
    Mode message;
    for (const Mode& mode : Mode::defaults())
        if (mode.key == "message") message = mode;
    scheduler->onMain([&] { engines.start(message); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(120), [&] {
            return !statuses.empty() && (statuses.back().kind == Engines::Status::Kind::ready ||
                                         statuses.back().kind == Engines::Status::Kind::failed);
        }));
        EXPECT_EQ(statuses.back(), Engines::Status::ready()) << statuses.back().message;
    }
    ASSERT_TRUE(engines.rewriter()->isReady());

    DictationPipeline pipeline(engines.transcriber(), engines.rewriter(), std::make_shared<EmptyContext>(),
                               std::chrono::milliseconds(120'000));
    const std::string said = "please send the report to the team before friday";
    const PipelineResult result = pipeline.run(test::joined({test::silence(0.3), test::speak(said), test::silence(0.3)}),
                                               message, Settings{}, std::nullopt);
    ASSERT_TRUE(result.prompt.has_value());  // a rewrite was attempted on the loaded model
    ASSERT_TRUE(result.text.has_value());
    EXPECT_LE(test::wordErrorRate(said, *result.text), 0.25) << *result.text << " / " << result.rawText << " / " << result.outcome.reason.value_or("");

    // Shut the scheduler's thread down before the engines go.
    std::promise<void> drained;
    scheduler->onMain([&] { drained.set_value(); });
    drained.get_future().wait();
}

}  // namespace
}  // namespace kessa
