// A meeting's application is named as History and the mode editor name it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Kessa/Meetings/DesktopRecorderParts.h"
#include "Kessa/Platform/FakeWindowSystem.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

// The desktop files of a fresh folder only, for the length of a test.
class DesktopFiles {
  public:
    DesktopFiles() {
        std::filesystem::create_directories(folder.path() / "applications");
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"})
            if (const char* value = getenv(name)) kept.emplace_back(name, value);
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder.path() / "none").c_str(), 1);
    }
    ~DesktopFiles() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
    }
    void add(const std::string& id, const std::string& name) {
        test::writeFile(folder / ("applications/" + id + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n");
    }

    test::TempFolder folder;
    std::vector<std::pair<std::string, std::string>> kept;
};

ClientWindow window(std::string appID, std::string windowClass, std::optional<std::string> desktopID = {}) {
    ClientWindow shown;
    shown.windowID = 7;
    shown.title = "untitled";
    shown.appID = std::move(appID);
    shown.windowClass = std::move(windowClass);
    shown.desktopID = std::move(desktopID);
    return shown;
}

TEST(MeetingAppNames, NamedByTheOpenWindowAsHistoryNamesItAndRememberedAfterItCloses) {
    DesktopFiles files;
    files.add("org.example.Notes", "Example Notes");
    FakeWindowSystem windows;
    FakeAppNames others;
    others.names["zoom"] = "Zoom Workplace";
    MeetingAppNames name(windows, others);

    windows.windows = {window("mousepad", "Mousepad"), window("notes", "Notes", "org.example.Notes")};
    struct Case {
        const char* app;
        std::optional<std::string> name;
    };
    for (const Case& c : std::vector<Case>{{"mousepad", "Mousepad"},
                                           {"notes", "Example Notes"},
                                           {"zoom", "Zoom Workplace"},
                                           {"unknown", std::nullopt},
                                           {"", std::nullopt}}) {
        SCOPED_TRACE(c.app);
        EXPECT_EQ(name(c.app), c.name);
    }
    // The windows close: the names they gave stay.
    windows.windows.clear();
    EXPECT_EQ(name("mousepad"), "Mousepad");
    EXPECT_EQ(name("notes"), "Example Notes");
}

}  // namespace
}  // namespace kessa
