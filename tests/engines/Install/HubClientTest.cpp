// The hub client against a real HTTP server on the loopback interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "Kessa/Engines/Install/HubClient.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "engines/Install/FakeHub.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using test::FakeHub;

constexpr const char* kRepo = "kessa-test/tiny-model";

class HubClientTest : public ::testing::Test {
  protected:
    void SetUp() override { HubClient::setOffline(false); }
    void TearDown() override { HubClient::setOffline(false); }

    fs::path cache() const { return folder.path() / "Models" / "huggingface"; }
    HubClient client() const { return HubClient(hub.url(), cache()); }
    LocalModels models() const { return LocalModels(KessaHome(folder.path()), kRepo); }

    fs::path download() {
        return client().downloadLanguageModel(kRepo, "main", [this](double fraction) {
            std::lock_guard guard(lock);
            fractions.push_back(fraction);
        });
    }
    std::string failureOf() {
        try {
            download();
        } catch (const Error& error) {
            return error.what();
        }
        return "no failure";
    }

    test::TempFolder folder;
    FakeHub hub{kRepo};
    std::mutex lock;
    std::vector<double> fractions;
};

TEST_F(HubClientTest, WritesTheHubCacheLayoutWithRelativeLinksIntoBlobs) {
    hub.addSingleFileModel();
    const fs::path snapshot = download();

    const fs::path repository = cache() / "models--kessa-test--tiny-model";
    EXPECT_EQ(snapshot, repository / "snapshots" / FakeHub::kCommit);
    EXPECT_EQ(test::readFile(repository / "refs" / "main"), FakeHub::kCommit);
    for (const char* name : {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors"}) {
        SCOPED_TRACE(name);
        const fs::path link = snapshot / name;
        ASSERT_TRUE(fs::is_symlink(link));
        const fs::path target = fs::read_symlink(link);
        EXPECT_TRUE(target.is_relative());
        EXPECT_EQ(fs::canonical(link).parent_path(), fs::canonical(repository / "blobs"));
        EXPECT_EQ(test::readFile(link), hub.files[name].content);
    }
    EXPECT_EQ(fs::canonical(snapshot / "model.safetensors").filename(),
              test::sha256Hex(hub.files["model.safetensors"].content));
    EXPECT_FALSE(fs::exists(snapshot / "README.md"));  // not a file the runtime reads
    for (const auto& blob : fs::directory_iterator(repository / "blobs"))
        EXPECT_EQ(blob.path().extension(), "") << blob.path();
    EXPECT_EQ(models().languageModelDirectory(), snapshot);

    ASSERT_FALSE(fractions.empty());
    EXPECT_GE(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_LE(fractions[i - 1], fractions[i]);
    EXPECT_GT(fractions.size(), 2u);  // moves on while the weights arrive
}

TEST_F(HubClientTest, FetchesAnIndexAndItsShardsAtMostEightAtATime) {
    hub.addShardedModel(14);
    hub.delayMilliseconds = 60;
    const fs::path snapshot = download();

    EXPECT_LE(hub.mostAtOnce(), HubClient::kMaxConcurrentDownloads);
    EXPECT_GT(hub.mostAtOnce(), 1);
    EXPECT_EQ(models().languageModelDirectory(), snapshot);
    EXPECT_EQ(test::readFile(snapshot / "model-00014-of-00014.safetensors"),
              hub.files["model-00014-of-00014.safetensors"].content);
}

TEST_F(HubClientTest, ResumesAnInterruptedTransferFromWhereItStopped) {
    hub.addSingleFileModel();
    hub.dropsLeft["model.safetensors"] = 2;
    const fs::path snapshot = download();

    const std::string& weights = hub.files["model.safetensors"].content;
    EXPECT_EQ(test::readFile(snapshot / "model.safetensors"), weights);
    const auto ranges = hub.rangesAsked("model.safetensors");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(weights.size() / 2) + "-");
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_LE(fractions[i - 1], fractions[i]);
}

TEST_F(HubClientTest, PartialFileOfAnEarlierRunIsResumedAndNeverCountsAsComplete) {
    hub.addSingleFileModel();
    const std::string& weights = hub.files["model.safetensors"].content;
    const fs::path blobs = cache() / "models--kessa-test--tiny-model" / "blobs";
    const fs::path partial = blobs / (test::sha256Hex(weights) + ".incomplete");
    test::writeFile(partial, weights.substr(0, 1000));
    // Only the partial file's link would make a snapshot; a snapshot never links a partial file.
    EXPECT_FALSE(models().languageModelDirectory());

    const fs::path snapshot = download();
    EXPECT_EQ(hub.rangesAsked("model.safetensors"), std::vector<std::string>{"bytes=1000-"});
    EXPECT_EQ(test::readFile(snapshot / "model.safetensors"), weights);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(HubClientTest, ServerThatIgnoresRangesGivesTheWholeFileOnce) {
    hub.addSingleFileModel();
    hub.ignoreRanges = true;
    const std::string& weights = hub.files["model.safetensors"].content;
    test::writeFile(
        cache() / "models--kessa-test--tiny-model" / "blobs" / (test::sha256Hex(weights) + ".incomplete"),
        weights.substr(0, 5000));
    const fs::path snapshot = download();
    EXPECT_EQ(test::readFile(snapshot / "model.safetensors"), weights);
}

TEST_F(HubClientTest, FailuresAreClearErrorsAndLeaveNoCompleteModel) {
    struct Case {
        const char* what;
        void (*arrange)(FakeHub&);
        const char* message;
    };
    const Case cases[] = {
        {"missing file", [](FakeHub& hub) { hub.notServed.insert("model.safetensors"); },
         "The model hub has no file model.safetensors in this model."},
        {"connection always dropped", [](FakeHub& hub) { hub.dropsLeft["model.safetensors"] = 100; },
         "The download of model.safetensors was interrupted"},
        {"wrong size", [](FakeHub& hub) { hub.files["model.safetensors"].announcedBytes = 1234; },
         "The download of model.safetensors does not have the size the model hub announced."},
        {"wrong hash",
         [](FakeHub& hub) { hub.files["model.safetensors"].announcedHash = std::string(64, 'a'); },
         "The download of model.safetensors is damaged: its hash does not match the model hub's."},
        {"small file with the wrong hash",
         [](FakeHub& hub) { hub.files["tokenizer.json"].announcedHash = std::string(40, 'b'); },
         "The download of tokenizer.json is damaged: its hash does not match the model hub's."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder own;
        FakeHub local(kRepo);
        local.addSingleFileModel();
        c.arrange(local);
        std::string failure = "no failure";
        try {
            HubClient(local.url(), own.path() / "hf").downloadLanguageModel(kRepo, "main", nullptr);
        } catch (const Error& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure.substr(0, std::string(c.message).size()), c.message);
        EXPECT_FALSE(LocalModels(KessaHome(own.path()), kRepo).languageModelDirectory());
        EXPECT_FALSE(fs::exists(own.path() / "hf" / "models--kessa-test--tiny-model" / "refs" / "main"));
    }
}

TEST_F(HubClientTest, UnknownRepositoryAndUnreachableHubAreClearErrors) {
    try {
        client().revision("kessa-test/other", "main");
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The model hub has no model kessa-test/other.");
    }

    const int port = [] {
        // A port nothing listens on: bind one, then close it.
        FakeHub closed("x/y");
        return std::stoi(closed.url().substr(closed.url().rfind(':') + 1));
    }();
    try {
        HubClient("http://127.0.0.1:" + std::to_string(port), cache()).revision(kRepo, "main");
        FAIL() << "no failure";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("The model hub at http://127.0.0.1:", 0), 0u)
            << error.what();
    }
}

TEST_F(HubClientTest, RefusesFileNamesThatWouldLeaveTheModelFolder) {
    const std::vector<std::string> listed = {"../../escape.json", "/etc/passwd", "a/../../b", "sub/./x",
                                             "c\\..\\d"};
    for (const auto& name : listed) {
        SCOPED_TRACE(name);
        test::TempFolder own;
        FakeHub local(kRepo);
        local.addSingleFileModel();
        local.extraListedNames = {name};
        try {
            HubClient(local.url(), own.path() / "hf").downloadLanguageModel(kRepo, "main", nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("outside the model's folder"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(local.rangesAsked("config.json").size(), 0u);  // refused before any file is fetched
    }

    hub.addShardedModel(2);
    hub.files["model.safetensors.index.json"].content =
        R"({"weight_map": {"a": "model-00001-of-00002.safetensors", "b": "../../../outside.safetensors"}})";
    EXPECT_EQ(failureOf(),
              "The model's weight index names a file outside the model's folder: "
              "\"../../../outside.safetensors\".");
    EXPECT_FALSE(fs::exists(folder.path() / "Models" / "outside.safetensors"));
    EXPECT_EQ(hub.rangesAsked("model-00001-of-00002.safetensors").size(), 0u);
}

TEST_F(HubClientTest, OfflineSwitchKeepsEveryRequestOffTheNetwork) {
    hub.addSingleFileModel();
    HubClient::setOffline(true);
    EXPECT_EQ(failureOf(), "The model hub cannot be reached while downloads are switched off.");
    EXPECT_EQ(hub.requests(), 0);
}

TEST(HubClientNames, RepositoryIdentifiersAndSafePaths) {
    EXPECT_TRUE(HubClient::isRepositoryID("mlx-community/Qwen3-0.6B-4bit"));
    for (const char* bad : {"", "noslash", "a/b/c", "/b", "a/", "../b", "a/..", "a b/c"})
        EXPECT_FALSE(HubClient::isRepositoryID(bad)) << bad;
    EXPECT_TRUE(HubClient::isSafeRelativePath("onnx/model.onnx"));
    for (const char* bad : {"", "/abs", "a//b", "a/", "..", "x/../y", "./x", "a\\b"})
        EXPECT_FALSE(HubClient::isSafeRelativePath(bad)) << bad;
    EXPECT_EQ(HubClient::baseURL({}), "https://huggingface.co");
    EXPECT_EQ(HubClient::baseURL({{"KESSA_HUB_URL", ""}}), "https://huggingface.co");
    EXPECT_EQ(HubClient::baseURL({{"KESSA_HUB_URL", "http://127.0.0.1:9"}}), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace kessa
