#include <gtest/gtest.h>

#include <cstdlib>

#include "Kessa/State/LoginItem.h"
#include "KessaCore/Base/Error.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;

TEST(LoginItemTest, ExecArgumentsFollowTheDesktopEntryQuoting) {
    struct Case {
        std::string argument;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/kessa", "/usr/bin/kessa"},
        {"/opt/Kessa App/kessa", "\"/opt/Kessa App/kessa\""},
        {"/opt/100%/kessa", "/opt/100%%/kessa"},
        {"/opt/a$b/kessa", "\"/opt/a\\\\$b/kessa\""},
        {"/opt/say \"hi\"/kessa", "\"/opt/say \\\\\"hi\\\\\"/kessa\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/tick`/kessa", "\"/opt/tick\\\\`/kessa\""},
        {"/opt/new\nline", "\"/opt/new\\nline\""},
        {"/opt/semi;colon", "\"/opt/semi;colon\""},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginItem::execArgument(c.argument), c.written) << c.argument;
}

TEST(LoginItemTest, EntryForAPathWithABlankPassesTheValidator) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) GTEST_SKIP() << "no validator";
    test::TempFolder temp;
    for (const std::string program : {"/opt/Kessa App/kessa", "/home/ann/Apps (new)/$kessa's 100%"}) {
        LoginItem item(temp / "autostart" / "app.kessa.Kessa.desktop", program, "Kessa");
        item.install();
        EXPECT_EQ(test::fileMode(item.file()), 0600u);
        const std::string command =
            "desktop-file-validate '" + item.file().string() + "' >" + (temp / "out").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << test::readFile(temp / "out") << test::readFile(item.file());
    }
}

TEST(LoginItemTest, EntryForThisProgramLivesInTheAutostartFolder) {
    const LoginItem item = LoginItem::forThisProgram({{"XDG_CONFIG_HOME", "/home/ann/.conf"}});
    EXPECT_EQ(item.file().parent_path(), "/home/ann/.conf/autostart");
    EXPECT_EQ(item.file().extension(), ".desktop");
    EXPECT_EQ(item.program(), fs::read_symlink("/proc/self/exe"));
    EXPECT_NE(
        item.entry().find("\nExec=" + LoginItem::execArgument(item.program().string()) + " --at-login\n"),
        std::string::npos);
}

TEST(LoginItemTest, RestorePutsBackTheBytesOrNoEntry) {
    test::TempFolder temp;
    LoginItem item(temp / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa");
    EXPECT_EQ(item.contents(), std::nullopt);
    item.install();
    const auto written = item.contents();
    ASSERT_TRUE(written);
    item.restore(std::nullopt);
    EXPECT_FALSE(fs::exists(item.file()));
    item.restore(written);
    EXPECT_EQ(item.contents(), written);
}

TEST(LoginItemTest, ProgramPathsThatCannotBeWrittenAreRefused) {
    test::TempFolder temp;
    for (const std::string program : {"", "kessa", "/opt/\xff\xfe/kessa"}) {
        LoginItem item(temp / "autostart" / "kessa.desktop", program, "Kessa");
        EXPECT_THROW(item.install(), Error) << program;
        EXPECT_FALSE(fs::exists(item.file()));
    }
}

}  // namespace
}  // namespace kessa
