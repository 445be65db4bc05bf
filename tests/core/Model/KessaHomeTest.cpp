#include "KessaCore/Model/KessaHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

TEST(AppIdentity, ToldByTheIdentifierSuffix) {
    struct Case {
        std::optional<std::string_view> identifier;
        AppIdentity::Value expected;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, AppIdentity::production},
                                           {"app.kessa.Kessa", AppIdentity::production},
                                           {"app.kessa.Kessa.dev", AppIdentity::development},
                                           {"app.kessa.Kessa.devel", AppIdentity::production},
                                           {"app.kessa.Kessadev", AppIdentity::production}}) {
        EXPECT_EQ(AppIdentity::forIdentifier(c.identifier), c.expected) << c.identifier.value_or("(none)");
    }
    EXPECT_EQ(AppIdentity(AppIdentity::production).displayName(), "Kessa");
    EXPECT_EQ(AppIdentity(AppIdentity::development).displayName(), "Kessa Dev");
}

TEST(KessaHomeResolve, KessaHomeVariableWinsAndExpandsTilde) {
    TempFolder support;
    fs::create_directory(support / "Pelto");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    auto resolved = KessaHome::resolve({{"KESSA_HOME", "~/x"}}, AppIdentity::production, support.path());
    EXPECT_EQ(resolved.root(), fs::path(home) / "x");
    // No takeover when the variable is set, even though the default folder is missing.
    EXPECT_TRUE(fs::exists(support / "Pelto"));
    EXPECT_FALSE(fs::exists(support / "Kessa"));

    auto plain = KessaHome::resolve({{"KESSA_HOME", "/data/k"}}, AppIdentity::production, support.path());
    EXPECT_EQ(plain.root(), fs::path("/data/k"));
    auto relative = KessaHome::resolve({{"KESSA_HOME", "rel"}}, AppIdentity::production, support.path());
    EXPECT_EQ(relative.root(), fs::current_path() / "rel");
}

TEST(KessaHomeResolve, EmptyVariableIsIgnoredAndFormerFolderTakenOver) {
    TempFolder support;
    test::writeFile(support / "Pelto" / "settings.json", "{}");
    auto resolved = KessaHome::resolve({{"KESSA_HOME", ""}}, AppIdentity::production, support.path());
    EXPECT_EQ(resolved.root(), support / "Kessa");
    EXPECT_FALSE(fs::exists(support / "Pelto"));
    EXPECT_EQ(test::readFile(support / "Kessa" / "settings.json"), "{}");
}

TEST(KessaHomeResolve, NoTakeoverWhenTheNewFolderExists) {
    TempFolder support;
    test::writeFile(support / "Pelto" / "a", "old");
    test::writeFile(support / "Kessa" / "b", "new");
    KessaHome::resolve({}, AppIdentity::production, support.path());
    EXPECT_EQ(test::readFile(support / "Pelto" / "a"), "old");
    EXPECT_FALSE(fs::exists(support / "Kessa" / "a"));
}

TEST(KessaHomeResolve, DevelopmentTouchesOnlyItsOwnPair) {
    TempFolder support;
    test::writeFile(support / "Pelto" / "a", "prod");
    test::writeFile(support / "Pelto Dev" / "a", "dev");
    auto resolved = KessaHome::resolve({}, AppIdentity::development, support.path());
    EXPECT_EQ(resolved.root(), support / "Kessa Dev");
    EXPECT_EQ(test::readFile(support / "Kessa Dev" / "a"), "dev");
    EXPECT_TRUE(fs::exists(support / "Pelto" / "a"));
    EXPECT_FALSE(fs::exists(support / "Kessa"));
}

// Takes from this process what lets root write into a folder without its write permission: the
// rename below must meet the folder's own permissions.
bool dropWriteOverrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The takeover runs in a child process without the capabilities that let root rename anywhere, as
// the folder's owner, whoever runs the tests and wherever the temporary folder lies; the child
// reports the log line through a pipe.
TEST(KessaHomeResolve, FailedMoveLogsOneLineAndGoesOn) {
    TempFolder support;
    test::writeFile(support / "Pelto" / "a", "x");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (!dropWriteOverrides()) ::_exit(3);
        fs::permissions(support.path(), fs::perms::owner_read | fs::perms::owner_exec);
        std::string line;
        setLogSink([&](const std::string& l) { line += l + "\n"; });
        auto resolved = KessaHome::resolve({}, AppIdentity::production, support.path());
        line += resolved.root().string();
        ssize_t written = ::write(fds[1], line.data(), line.size());
        ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "Kessa could not take over " + (support / "Pelto").string() + ": Permission denied.\n" +
                          (support / "Kessa").string());
    fs::permissions(support.path(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(support / "Pelto" / "a"));
    EXPECT_FALSE(fs::exists(support / "Kessa"));
}

TEST(KessaHomePrepare, TightensExistingFolderAndKeepsContent) {
    TempFolder support;
    fs::path root = support / "Kessa";
    test::writeFile(root / "keep.txt", "x");
    fs::permissions(root, fs::perms(0755));
    KessaHome home(root);
    home.prepare();
    EXPECT_EQ(test::fileMode(root), 0700u);
    for (const fs::path& folder : {home.modes(), home.recordings(), home.models()}) {
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(test::fileMode(folder), 0700u);
    }
    EXPECT_EQ(test::readFile(root / "keep.txt"), "x");
}

TEST(KessaHomePrepare, StopsAtAFileNamedModes) {
    TempFolder support;
    KessaHome home(support / "deep" / "Kessa");
    test::writeFile(home.modes(), "not a folder");
    EXPECT_THROW(home.prepare(), Error);
    EXPECT_TRUE(fs::is_directory(home.root()));
    EXPECT_FALSE(fs::exists(home.recordings()));
    EXPECT_FALSE(fs::exists(home.models()));
}

TEST(PrivateFiles, MakeDirectoryCreatesPrivateParents) {
    TempFolder base;
    PrivateFiles::makeDirectory(base / "a/b/c");
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(test::fileMode(base / p), 0700u) << p;
    EXPECT_NO_THROW(PrivateFiles::makeDirectory(base / "a/b/c"));
}

TEST(PrivateFiles, WriteReplacesContentAndTightensMode) {
    TempFolder base;
    fs::path file = base / "settings.json";
    test::writeFile(file, "old content that is longer");
    fs::permissions(file, fs::perms(0644));
    PrivateFiles::write("new", file);
    EXPECT_EQ(test::readFile(file), "new");
    EXPECT_EQ(test::fileMode(file), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(base.path()), fs::directory_iterator()), 1);
}

TEST(PrivateFiles, WriteIntoMissingFolderFailsAndLeavesNothing) {
    TempFolder base;
    EXPECT_THROW(PrivateFiles::write("x", base / "missing" / "f"), Error);
    EXPECT_FALSE(fs::exists(base / "missing"));
    EXPECT_THROW(PrivateFiles::read(base / "absent"), Error);
}

TEST(PrivateFiles, TightenTreeClosesWhatIsOpenAndNeverFollowsALink) {
    TempFolder base;
    const fs::path tree = base / "Models";
    test::writeFile(tree / "parakeet-ultra" / "en-us" / "mdef", "model");
    test::writeFile(tree / "open.json", "{}");
    test::writeFile(base / "outside" / "file", "not ours");
    fs::create_directory_symlink(base / "outside", tree / "linked");
    fs::create_symlink(base / "outside" / "file", tree / "parakeet-ultra" / "file-link");
    for (const char* folder : {"", "parakeet-ultra", "parakeet-ultra/en-us"})
        fs::permissions(tree / folder, fs::perms(0755));
    for (const fs::path& file : {tree / "parakeet-ultra/en-us/mdef", tree / "open.json"})
        fs::permissions(file, fs::perms(0644));
    fs::permissions(base / "outside", fs::perms(0755));
    fs::permissions(base / "outside" / "file", fs::perms(0644));

    PrivateFiles::tightenTree(tree);
    PrivateFiles::tighten(base / "missing");  // nothing there: nothing happens

    for (const char* folder : {"", "parakeet-ultra", "parakeet-ultra/en-us"})
        EXPECT_EQ(test::fileMode(tree / folder), 0700u) << folder;
    EXPECT_EQ(test::fileMode(tree / "parakeet-ultra/en-us/mdef"), 0600u);
    EXPECT_EQ(test::fileMode(tree / "open.json"), 0600u);
    EXPECT_EQ(test::fileMode(base / "outside"), 0755u);
    EXPECT_EQ(test::fileMode(base / "outside" / "file"), 0644u);
}

}  // namespace
}  // namespace kessa
