#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <QAbstractButton>
#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Platform/Opener.h"
#include "Kessa/Platform/UpdateFeed.h"
#include "Kessa/Shell/UpdateController.h"
#include "KessaCore/Base/Error.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
using test::waitUntil;
namespace fs = std::filesystem;
using namespace std::chrono;
using Result = UpdateController::Result;

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

// A throwaway Ed25519 key that signs like the release key does.
class SigningKey {
  public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
    std::string publicKey() const {
        std::string raw(32, '\0');
        size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return base64(raw);
    }
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        size_t length = signature.size();
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return base64(signature) + "\n";
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// A loopback server holding signed feeds by path; counts every request it gets.
class FeedServer {
  public:
    FeedServer() {
        server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests;
            std::lock_guard lock(mutex_);
            auto found = routes_.find(request.path);
            if (found == routes_.end()) {
                response.status = 404;
                return;
            }
            found->second(response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
    }
    ~FeedServer() {
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void route(const std::string& path, std::function<void(httplib::Response&)> answer) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(answer);
    }
    void serve(const std::string& path, std::string body) {
        route(path, [body](httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
    }
    void redirect(const std::string& path, const std::string& to) {
        route(path, [to](httplib::Response& response) { response.set_redirect(to); });
    }

    std::atomic<int> requests{0};

  private:
    httplib::Server server_;
    std::mutex mutex_;
    std::map<std::string, std::function<void(httplib::Response&)>> routes_;
    int port_ = 0;
    std::thread thread_;
};

std::string feedOf(const std::vector<UpdateItem>& items) {
    nlohmann::json list = nlohmann::json::array();
    for (const UpdateItem& item : items) {
        list.push_back({{"version", item.version},
                        {"published", item.published},
                        {"notes", item.notes},
                        {"package",
                         {{"url", item.package.url},
                          {"length", item.package.length},
                          {"sha256", item.package.sha256}}}});
    }
    return nlohmann::json{{"items", list}}.dump();
}

class UpdateControllerTest : public ::testing::Test {
  protected:
    UpdateControllerTest() {
        server.serve("/kessa-1.3.deb", package);
        release = {
            "1.3",
            "2026-12-01T10:00:00Z",
            "Faster start.",
            {server.url("/kessa-1.3.deb"), static_cast<std::int64_t>(package.size()), sha256(package)}};
        UpdateItem older = release;
        older.version = "1.1";
        UpdateItem close = release;
        close.version = "1.2.9";
        publish("/feed.json", feedOf({older, release, close}));
    }

    void publish(const std::string& path, const std::string& feed, const SigningKey* signer = nullptr) {
        server.serve(path, feed);
        server.serve(path + ".sig", (signer ? *signer : key).sign(feed));
    }

    UpdateController::Configuration configuration(const std::string& version = "1.2") {
        UpdateController::Configuration c;
        c.feedURL = "https://127.0.0.1:1/feed.json";
        c.publicKey = key.publicKey();
        c.version = version;
        c.stateFile = temp / "config" / "Kessa Dev" / "updates.json";
        c.downloadFolder = temp / "cache" / "Kessa Dev" / "updates";
        c.present = [this](const Result& result, bool manual) {
            results.push_back(result);
            manuals.push_back(manual);
        };
        c.open = [this](const fs::path& file) { opened.push_back(file); };
        return c;
    }

    std::map<std::string, std::string> development(const std::string& path = "/feed.json") {
        return {{"KESSA_CHECK_UPDATES", "1"}, {"KESSA_FEED_URL", server.url(path)}};
    }

    std::unique_ptr<UpdateController> controller(const std::map<std::string, std::string>& environment,
                                                 AppIdentity identity = AppIdentity::development,
                                                 const std::string& version = "1.2") {
        return std::make_unique<UpdateController>(identity, environment, configuration(version));
    }

    // One manual check to its end; the result shown.
    Result check(UpdateController& updates) {
        const size_t before = results.size();
        updates.checkForUpdates();
        EXPECT_TRUE(waitUntil([&] { return results.size() > before; }));
        return results.empty() ? Result{} : results.back();
    }

    std::vector<fs::path> downloads() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(temp / "cache" / "Kessa Dev" / "updates", error)) {
            files.push_back(entry.path());
        }
        return files;
    }

    test::TempFolder temp;
    SigningKey key;
    FeedServer server;
    const std::string package = std::string(5000, 'p') + "end";
    UpdateItem release;
    std::vector<Result> results;
    std::vector<bool> manuals;
    std::vector<fs::path> opened;
};

TEST_F(UpdateControllerTest, IdentityAndEnvironmentDecideWhetherAndWhere) {
    {
        // A production build ignores both variables: its own https feed, never the test server.
        auto updates = controller(development(), AppIdentity::production);
        EXPECT_TRUE(updates->isChecking());
        EXPECT_EQ(updates->feedURLString(), std::nullopt);
        EXPECT_EQ(check(*updates).kind, Result::Kind::failed);
        EXPECT_EQ(server.requests, 0);
    }
    for (const std::string value : {"true", "yes", "0", ""}) {
        auto updates =
            controller({{"KESSA_CHECK_UPDATES", value}, {"KESSA_FEED_URL", server.url("/feed.json")}});
        EXPECT_FALSE(updates->isChecking()) << value;
        EXPECT_FALSE(updates->canCheck()) << value;
        EXPECT_EQ(updates->nextAutomaticCheck(), std::nullopt);
        updates->checkForUpdates();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_EQ(server.requests, 0) << value;
    }
    {
        auto updates = controller({{"KESSA_FEED_URL", server.url("/feed.json")}});
        EXPECT_FALSE(updates->isChecking());
    }
    {
        auto updates = controller(development());
        EXPECT_TRUE(updates->isChecking());
        EXPECT_EQ(updates->feedURLString(), server.url("/feed.json"));
        EXPECT_EQ(check(*updates).kind, Result::Kind::available);
        EXPECT_EQ(server.requests, 2);  // the feed and its signature
    }
    {
        // A build without a version or a key checks for nothing: a distribution's package.
        auto noVersion = controller(development(), AppIdentity::development, "");
        EXPECT_FALSE(noVersion->isChecking());
        UpdateController::Configuration keyless = configuration();
        keyless.publicKey.clear();
        UpdateController noKey(AppIdentity::production, {}, keyless);
        EXPECT_FALSE(noKey.isChecking());
    }
}

TEST_F(UpdateControllerTest, NewerItemIsOfferedSameOrOlderIsUpToDate) {
    auto updates = controller(development());
    const Result offered = check(*updates);
    ASSERT_EQ(offered.kind, Result::Kind::available);
    EXPECT_EQ(*offered.item, release);
    EXPECT_TRUE(manuals.back());

    for (const std::string version : {"1.3", "1.3.0", "2.0"}) {
        auto current = controller(development(), AppIdentity::development, version);
        EXPECT_EQ(check(*current).kind, Result::Kind::upToDate) << version;
    }
}

TEST_F(UpdateControllerTest, VersionsCompareByNumber) {
    EXPECT_LT(UpdateFeed::compareVersions("1.9", "1.10"), 0);
    EXPECT_EQ(UpdateFeed::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_GT(UpdateFeed::compareVersions("2", "1.99.99"), 0);
    EXPECT_LT(UpdateFeed::compareVersions("1.3-rc1", "1.3"), 0);
}

TEST_F(UpdateControllerTest, FeedsThatCannotBeTrustedAreRefusedWithOneLine) {
    SigningKey foreign;
    const std::string feed = feedOf({release});
    publish("/foreign.json", feed, &foreign);
    server.serve("/tampered.json", feed);
    server.serve("/tampered.json.sig", key.sign(feed + " "));
    server.serve("/unsigned.json", feed);
    server.serve("/garbled.json", feed);
    server.serve("/garbled.json.sig", "not a signature\n");
    publish("/big.json", std::string(UpdateFeed::kMaxFeedBytes + 1, ' '));
    server.route("/big-chunked.json", [](httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            if (offset > UpdateFeed::kMaxFeedBytes) {
                sink.done();
                return true;
            }
            const std::string chunk(64 * 1024, ' ');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    server.redirect("/to-http.json", server.url("/feed.json"));
    server.redirect("/to-file.json", "file:///etc/passwd");
    server.route("/dropped.json", [](httplib::Response& response) {
        response.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{\"items\"", 8);
            return false;
        });
    });
    publish("/not-a-feed.json", "[1, 2, 3]");

    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"/foreign.json", "signature does not match"},
        {"/tampered.json", "signature does not match"},
        {"/unsigned.json", "answered 404"},
        {"/garbled.json", "not an Ed25519 signature"},
        {"/big.json", "more than expected"},
        {"/big-chunked.json", "more than expected"},
        {"/to-http.json", "not https"},
        {"/to-file.json", "not https"},
        {"/missing.json", "answered 404"},
        {"/dropped.json", "could not fetch the update feed"},
        {"/not-a-feed.json", "not a list of releases"},
    };
    for (const Case& c : cases) {
        auto updates = controller(development(c.path));
        const Result result = check(*updates);
        EXPECT_EQ(result.kind, Result::Kind::failed) << c.path;
        EXPECT_EQ(result.item, std::nullopt) << c.path;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << c.path << ": " << result.message;
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << c.path;
        EXPECT_TRUE(updates->canCheck()) << c.path;
    }
    EXPECT_TRUE(downloads().empty());

    // An override that is neither https nor loopback is refused before anything is sent.
    const int before = server.requests;
    auto remote =
        controller({{"KESSA_CHECK_UPDATES", "1"}, {"KESSA_FEED_URL", "http://example.com/feed.json"}});
    EXPECT_NE(check(*remote).message.find("not https"), std::string::npos);
    EXPECT_EQ(server.requests, before);
}

TEST_F(UpdateControllerTest, PackageIsKeptOnlyWhenLengthAndHashMatch) {
    auto updates = controller(development());
    UpdateItem wrongHash = release;
    wrongHash.package.sha256 = sha256("something else");
    UpdateItem wrongLength = release;
    wrongLength.package.length -= 1;
    UpdateItem shortLength = release;
    shortLength.package.length += 10;
    for (const UpdateItem& item : {wrongHash, wrongLength, shortLength}) {
        const size_t before = results.size();
        updates->download(item);
        ASSERT_TRUE(waitUntil([&] { return results.size() > before; }));
        EXPECT_EQ(results.back().kind, Result::Kind::failed);
        EXPECT_TRUE(downloads().empty()) << downloads().front();
    }
    EXPECT_TRUE(opened.empty());

    updates->download(release);
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    const fs::path kept = temp / "cache" / "Kessa Dev" / "updates" / "kessa-1.3.deb";
    EXPECT_EQ(opened, std::vector<fs::path>{kept});
    EXPECT_EQ(test::readFile(kept), package);
    EXPECT_EQ(downloads(), std::vector<fs::path>{kept});
    EXPECT_EQ(test::fileMode(kept.parent_path()), 0700u);
}

TEST_F(UpdateControllerTest, CheckStateAndSwitchesOutliveTheController) {
    server.route("/slow.json", [this](httplib::Response& response) {
        std::this_thread::sleep_for(milliseconds(300));
        response.set_content(feedOf({release}), "application/json");
    });
    server.serve("/slow.json.sig", key.sign(feedOf({release})));
    {
        auto updates = controller(development("/slow.json"));
        EXPECT_EQ(updates->lastCheck(), std::nullopt);
        EXPECT_EQ(updates->nextAutomaticCheck(), milliseconds(UpdateController::kFirstCheckDelay));
        ASSERT_TRUE(updates->canCheck());
        updates->checkForUpdates();
        EXPECT_FALSE(updates->canCheck());
        ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
        EXPECT_TRUE(updates->canCheck());
        ASSERT_TRUE(updates->lastCheck());
        updates->setInstallsAutomatically(true);
        // Checked just now: the next automatic check is a day away.
        EXPECT_GT(*updates->nextAutomaticCheck(), hours(23));
    }
    auto again = controller(development());
    ASSERT_TRUE(again->lastCheck());
    EXPECT_LT(UpdateController::Clock::now() - *again->lastCheck(), minutes(1));
    EXPECT_TRUE(again->installsAutomatically());
    EXPECT_TRUE(again->checksAutomatically());
    again->setChecksAutomatically(false);
    EXPECT_EQ(again->nextAutomaticCheck(), std::nullopt);
    EXPECT_FALSE(controller(development())->checksAutomatically());
}

TEST_F(UpdateControllerTest, ControllerGoneDuringACheckHearsNothingMore) {
    server.route("/slow.json", [this](httplib::Response& response) {
        std::this_thread::sleep_for(milliseconds(800));
        response.set_content(feedOf({release}), "application/json");
    });
    auto updates = controller(development("/slow.json"));
    updates->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return server.requests > 0; }));
    updates.reset();
    test::settle(1200);
    EXPECT_TRUE(results.empty());
}

TEST_F(UpdateControllerTest, AutomaticInstallFetchesFirstThenOffers) {
    auto updates = controller(development());
    updates->setInstallsAutomatically(true);
    const Result result = check(*updates);
    EXPECT_EQ(result.kind, Result::Kind::available);
    ASSERT_TRUE(updates->downloaded());
    EXPECT_EQ(test::readFile(*updates->downloaded()), package);
    EXPECT_TRUE(opened.empty());  // the user still decides
}

TEST_F(UpdateControllerTest, HandOffSpawnsExactlyXdgOpenWithTheFile) {
    const fs::path bin = temp / "bin";
    const fs::path record = temp / "xdg-open.args";
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                                          record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    UpdateController::Configuration real = configuration();
    real.open = nullptr;  // the desktop's own hand-off
    UpdateController updates(AppIdentity::development, development(), real);
    updates.download(release);
    const bool ran = waitUntil([&] { return fs::exists(record); });
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(test::readFile(record),
              Opener::fileAddress(temp / "cache" / "Kessa Dev" / "updates" / "kessa-1.3.deb") + "\n");
}

TEST_F(UpdateControllerTest, NoticeOffersTheReleaseAndItsDownload) {
    UpdateController::Configuration shown = configuration();
    shown.present = nullptr;  // the real notice
    UpdateController updates(AppIdentity::development, development(), shown);
    updates.checkForUpdates();
    Alert* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<Alert*>(widget); box && box->isVisible()) notice = box;
        }
        return notice != nullptr;
    }));
    EXPECT_EQ(notice->text(), "Kessa Dev 1.3 is available.");
    EXPECT_EQ(notice->informativeText(), "Faster start.");
    EXPECT_EQ(notice->windowTitle(), "Software Update");
    PillButton* download = nullptr;
    for (PillButton* button : notice->buttons()) {
        if (button->text() == "Download") download = button;
    }
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(notice->defaultButton(), download);
    download->click();
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front().filename(), "kessa-1.3.deb");
}

TEST(UpdateConfigurationTest, FilesLiveInTheUsersConfigurationAndCacheFolders) {
    const std::map<std::string, std::string> environment = {{"XDG_CONFIG_HOME", "/home/ann/.conf"},
                                                            {"XDG_CACHE_HOME", "relative/is/ignored"},
                                                            {"HOME", "/home/ann"}};
    const auto configuration =
        UpdateController::Configuration::forBuild(AppIdentity::development, environment);
    EXPECT_EQ(configuration.stateFile, "/home/ann/.conf/Kessa Dev/updates.json");
    EXPECT_EQ(configuration.downloadFolder, "/home/ann/.cache/Kessa Dev/updates");
}

TEST(UpdateFeedTest, AddressesAreHttpsOrLoopbackInDevelopment) {
    struct Case {
        std::string address;
        bool production;
        bool development;
    };
    const std::vector<Case> cases = {
        {"https://updates.kessa.app/feed.json", true, true},
        {"HTTPS://updates.kessa.app/feed.json", true, true},
        {"http://updates.kessa.app/feed.json", false, false},
        {"http://127.0.0.1:8080/feed.json", false, true},
        {"http://localhost/feed.json", false, true},
        {"http://[::1]:9/feed.json", false, true},
        {"http://127.0.0.1@evil.example/feed.json", false, false},
        {"http://localhost.evil.example/feed.json", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://127.0.0.1/feed.json", false, false},
        {"https://host/feed json", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateFeed::isAllowedAddress(c.address, false), c.production) << c.address;
        EXPECT_EQ(UpdateFeed::isAllowedAddress(c.address, true), c.development) << c.address;
    }
}

TEST(UpdateFeedTest, EntriesWithoutAVerifiablePackageAreSkipped) {
    const std::string hash(64, 'a');
    const std::string feed = R"({"items":[
        {"version":"9.0","notes":"no hash","package":{"url":"https://h/a.deb","length":10}},
        {"version":"8.0","package":{"url":"https://h/b.deb","length":0,"sha256":")" +
                             hash + R"("}},
        {"version":"","package":{"url":"https://h/c.deb","length":10,"sha256":")" +
                             hash + R"("}},
        {"version":"1.4","published":"2026-12-01","package":{"url":"https://h/d.deb","length":10,"sha256":")" +
                             std::string(64, 'A') + R"("}}]})";
    const std::vector<UpdateItem> items = UpdateFeed::parse(feed);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, "1.4");
    EXPECT_EQ(items[0].package.sha256, hash);
    EXPECT_EQ(UpdateFeed::newest(items, "1.2")->version, "1.4");
    EXPECT_EQ(UpdateFeed::newest(items, "1.4"), std::nullopt);
}

TEST(OpenerTest, OnlyPlainWebAndFileAddressesAreOpened) {
    EXPECT_TRUE(Opener::isOpenable("https://kessa.app/download"));
    EXPECT_TRUE(Opener::isOpenable("file:///tmp/kessa-1.3.deb"));
    for (const std::string address :
         {"", "-h", "/tmp/file", "ftp://host/file", "javascript:alert(1)", "https://host/a b",
          "https://host/\n", "file://host/etc/passwd", "mailto:someone@example.com", "https://"}) {
        EXPECT_FALSE(Opener::isOpenable(address)) << address;
        EXPECT_THROW(Opener::open(address), Error) << address;
    }
    EXPECT_EQ(Opener::fileAddress("/tmp/a b/ü.deb"), "file:///tmp/a%20b/%C3%BC.deb");
}

}  // namespace
}  // namespace kessa
