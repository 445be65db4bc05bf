// Application names and web-address handlers read from desktop files through GIO.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Kessa/Platform/AppNames.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

TEST(GioAppNames, NamesComeFromTheDesktopFileByIdOrWindowClass) {
    test::TempFolder home;
    std::filesystem::create_directories(home.path() / "applications");
    test::writeFile(home / "applications/fakecall.desktop",
                    "[Desktop Entry]\nType=Application\nName=Fake Call\nExec=true\n");
    test::writeFile(home / "applications/org.example.Browser.desktop",
                    "[Desktop Entry]\nType=Application\nName=Example Browser\nExec=true %u\n"
                    "StartupWMClass=ExampleBrowser\nMimeType=x-scheme-handler/https;text/html;\n");
    // GIO finds a type's handlers in the folder's cache, which installing a package writes.
    test::writeFile(home / "applications/mimeinfo.cache",
                    "[MIME Cache]\nx-scheme-handler/https=org.example.Browser.desktop;\n");
    // Before GIO reads any folder; each test runs in a process of its own.
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
    const auto names = makeGioAppNames();
    EXPECT_EQ(names->name("fakecall"), "Fake Call");
    EXPECT_EQ(names->name("examplebrowser"), "Example Browser");
    EXPECT_EQ(names->name("org.example.Browser"), "Example Browser");
    EXPECT_EQ(names->name("ExampleBrowser"), std::nullopt) << "ids are lower-case window classes";
    EXPECT_EQ(names->name("unknown"), std::nullopt);
    EXPECT_EQ(names->name(""), std::nullopt);
    EXPECT_TRUE(names->showsWebPages("examplebrowser"));
    EXPECT_FALSE(names->showsWebPages("fakecall"));
    EXPECT_FALSE(names->showsWebPages("unknown"));
}

}  // namespace
}  // namespace kessa
