// The models page on the real engines and installer: an empty data folder, Debian's speech model and
// a small language model from a loopback hub.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Kessa/Engines/Install/ModelInstaller.h"
#include "Kessa/Engines/LocalEngineParts.h"
#include "Kessa/Shell/QtEngineScheduler.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Windows/ModelsPage.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"
#include "engines/Install/FakeHub.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ModelsPageEngines, InstallsEverythingFromTheHeaderButton) {
    if (!fs::exists(ModelInstaller::kDebianModelFolder))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    test::TempFolder temp;
    const KessaHome home(temp / "data");
    home.prepare();

    test::FakeHub hub(RewriteModel::fast().repo);
    test::TempFolder source;
    test::writeRandomModelFolder(source.path(), test::RandomModelShape{}, 21);
    for (const auto& entry : fs::directory_iterator(source.path()))
        hub.files[entry.path().filename().string()] = test::FakeHub::File(test::readFile(entry.path()));
    hub.addSpeechModel(ModelInstaller::kSpeechModelRepo);
    hub.delayMilliseconds = 1200;
    const ScopedVariable hubURL("KESSA_HUB_URL", hub.url());
    const ScopedVariable userHome("HOME", (temp / "user").string());

    KessaModel model(home, Settings(), std::vector<Mode>{},
                     LoginItem(temp / "k.desktop", "/opt/kessa", "Kessa"));
    auto scheduler = std::shared_ptr<EngineScheduler>(makeQtEngineScheduler());
    Engines engines(home, RewriteModel::fast(), localEngineParts(scheduler));
    const std::optional<Mode> mode = Mode::defaults().front();
    ModelsPage page(model, {[&] {
                                engines.useLanguageModel(
                                    RewriteModel::named(model.settings().languageModelID), mode);
                                engines.install(mode);
                            },
                            [&] { return engines.status(); }, [&] { return engines.models(); },
                            [&] { return engines.recogniser(); }});
    test::layOut(page, 700);
    ASSERT_TRUE(test::waitUntil([&] { return !page.walking(); }));

    auto header = [&]() -> QString {
        QWidget* state = page.findChild<QWidget*>("status");
        if (auto* button = qobject_cast<QAbstractButton*>(state)) return button->text();
        return state ? state->accessibleName() : QString();
    };
    ASSERT_EQ(header(), "Install models (about 2.89 GB)");
    QTest::mouseClick(qobject_cast<QAbstractButton*>(page.findChild<QWidget*>("status")), Qt::LeftButton);

    std::vector<QString> seen;
    bool disabledWhileBusy = true;
    std::int64_t smallestLanguageSize = -1, largestLanguageSize = -1;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QString now = header();
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            if (page.isBusy())
                for (auto* button : page.findChildren<QAbstractButton*>("action"))
                    disabledWhileBusy = disabledWhileBusy && !button->isEnabled();
            const auto found = page.sizes().find(RewriteModel::fast().id);
            if (found != page.sizes().end() && found->second > 0) {
                if (smallestLanguageSize < 0) smallestLanguageSize = found->second;
                largestLanguageSize = found->second;
            }
            return now == "Ready" || (now.startsWith("Install models") && seen.size() > 1);
        },
        180000));
    ASSERT_EQ(seen.back().toStdString(), "Ready") << engines.status().message;
    // The header follows the status in order: the installer's steps, then loading, then ready. A step
    // quicker than the one-second poll may not be seen.
    std::string shown;
    for (const QString& text : seen) shown += text.toStdString() + " | ";
    int phase = 0;
    bool sawLanguageStep = false;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const QString& text = seen[i];
        int now = -1;
        if (text.endsWith("%")) now = 0;
        if (text == "Loading") now = 1;
        if (text == "Ready") now = 2;
        ASSERT_GE(now, phase) << shown;
        phase = now;
        sawLanguageStep = sawLanguageStep || text.startsWith("Language model ");
    }
    EXPECT_TRUE(sawLanguageStep) << shown;
    EXPECT_TRUE(disabledWhileBusy);

    ASSERT_TRUE(test::waitUntil([&] { return !page.walking(); }));
    for (const ModelsPage::Entry& entry : page.entries()) {
        if (entry.key == RewriteModel::careful().id) continue;
        // The loopback hub's speech weights hold none of the model's tensors: the load that follows
        // the install fails, and the row says so with PocketSphinx in use.
        if (entry.key == "neural") {
            EXPECT_FALSE(entry.installed);
            EXPECT_EQ(entry.role, kNeuralLoadFailedText);
            EXPECT_NE(entry.failure.find("is missing from model.safetensors"), std::string::npos) << entry.failure;
            continue;
        }
        EXPECT_TRUE(entry.installed) << entry.key;
    }
    EXPECT_GT(page.sizes().at("speech"), 30'000'000);
    EXPECT_GT(largestLanguageSize, 0);
    EXPECT_LE(smallestLanguageSize, largestLanguageSize);
    test::savePicture(page, "models-ready-real");
}

}  // namespace
}  // namespace kessa
