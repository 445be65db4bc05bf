#include <gtest/gtest.h>

#include "Kessa/Meetings/BrowserTab.h"
#include "Kessa/Platform/FakeWebTree.h"

namespace kessa {
namespace {

constexpr int32_t kPid = 321;

// A meeting page stands for any local address under /meet/.
std::optional<std::string> localService(std::string_view address) {
    if (address.find("/meet/") != std::string_view::npos) return std::string("Local Meet");
    return std::nullopt;
}

class BrowserTabTree : public ::testing::Test {
  protected:
    BrowserTabTree() {
        names.names["firefox-esr"] = "Firefox ESR";
        window.windowID = 77;
        window.appID = "firefox-esr";
        window.pid = kPid;
        window.title = "Standup — Mozilla Firefox";
        window.frame = {100, 50, 1200, 800};
        build();
    }

    // A frame with a tab strip, and two tab documents of which the second is in front.
    void build() {
        frame =
            tree.add({WebRole::frame, window.title, {true, false}, window.frame, {}, {}, {}, false}, 0, kPid);
        const int panel = tree.add({WebRole::other, "", {true, false}, {}, {}, {}, {}, false}, frame);
        back = tree.add(document("http://localhost/plain", false, {0, 90, 1200, 710}), panel);
        front = tree.add(document("http://localhost/meet/abc", true, {0, 90, 1200, 710}), panel);
    }

    static FakeWebTree::Node document(const std::string& address, bool showing, WindowRect area) {
        FakeWebTree::Node node;
        node.role = WebRole::documentWeb;
        node.states.showing = showing;
        node.inWindow = area;
        node.screen = {area.x + 100, area.y + 50, area.width, area.height};
        node.attributes["DocURL"] = address;
        return node;
    }

    BrowserTab tab() {
        return BrowserTab(window, tree, names, localService,
                          [this](std::chrono::milliseconds time) { pauses.push_back(time); });
    }

    FakeWebTree tree;
    FakeAppNames names;
    ClientWindow window;
    int frame = 0, back = 0, front = 0;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(BrowserTabTree, TheFrontDocumentAloneGivesServiceAndArea) {
    BrowserTab browser = tab();
    EXPECT_FALSE(browser.check()) << "no route before prepare()";
    ASSERT_EQ(browser.prepare(), std::nullopt);
    EXPECT_EQ(tree.enabledTimeout, 250);
    EXPECT_EQ(browser.route(), BrowserTab::Route::accessibility);
    EXPECT_EQ(browser.check(), (BrowserTab::Shown{"Local Meet", {0, 90, 1200, 710}}));

    // Switching tabs: the other document shows now.
    tree.node(front).states.showing = false;
    tree.node(back).states.showing = true;
    const auto shown = browser.check();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->meeting());
}

TEST_F(BrowserTabTree, AMeetingPageBesideAnotherPageIsNoMeetingAndTheAreasUnite) {
    tree.node(back).states.showing = true;
    tree.node(back).inWindow = {600, 90, 600, 400};
    tree.node(front).inWindow = {0, 90, 600, 710};
    BrowserTab browser = tab();
    ASSERT_EQ(browser.prepare(), std::nullopt);
    EXPECT_EQ(browser.check(), (BrowserTab::Shown{std::nullopt, {0, 90, 1200, 710}}));
    // A page without an address counts as another page too.
    tree.node(back).attributes.clear();
    EXPECT_EQ(browser.check(), (BrowserTab::Shown{std::nullopt, {0, 90, 1200, 710}}));
    // Chromium names the address "URI".
    tree.node(back).attributes["URI"] = "http://localhost/meet/abc";
    EXPECT_EQ(browser.check(), (BrowserTab::Shown{"Local Meet", {0, 90, 1200, 710}}));
}

TEST_F(BrowserTabTree, PagesAreFoundTwelveLevelsBelowTheWindowAndNoDeeper) {
    for (const auto& [levels, found] : {std::pair{12, true}, std::pair{13, false}}) {
        SCOPED_TRACE(levels);
        tree.clear();
        const int top =
            tree.add({WebRole::frame, window.title, {}, window.frame, {}, {}, {}, false}, 0, kPid);
        int parent = top;
        for (int level = 1; level < levels; ++level) parent = tree.add({}, parent);
        tree.add(document("http://localhost/meet/deep", true, {0, 0, 10, 10}), parent);
        BrowserTab browser = tab();
        EXPECT_EQ(browser.prepare() == std::nullopt, found);
    }
}

TEST_F(BrowserTabTree, TheWindowIsTheFrameWithItsTitleAndPlace) {
    // Another window of the same browser, same title elsewhere, comes first.
    tree.clear();
    const int other =
        tree.add({WebRole::frame, window.title, {}, {0, 0, 640, 480}, {}, {}, {}, false}, 0, kPid);
    tree.add(document("http://localhost/other", true, {0, 0, 640, 480}), other);
    build();
    BrowserTab browser = tab();
    ASSERT_EQ(browser.prepare(), std::nullopt);
    EXPECT_EQ(browser.check()->service, "Local Meet");
}

TEST_F(BrowserTabTree, NoPageAfterThreeTriesIsRefusedAfterTwoPauses) {
    tree.node(front).states.showing = false;
    BrowserTab browser = tab();
    EXPECT_EQ(browser.prepare(),
              "Firefox ESR did not show its page to Kessa. Pick the window again; if it keeps failing, use "
              "Firefox, "
              "or start Firefox ESR with --force-renderer-accessibility.");
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300),
                                                              std::chrono::milliseconds(300)}));
    EXPECT_FALSE(browser.check());
}

TEST_F(BrowserTabTree, AnUnsupportedBrowserIsRefusedWithoutReadingTheTree) {
    window.appID = "epiphany";
    names.names["epiphany"] = "Web";
    BrowserTab browser = tab();
    EXPECT_EQ(
        browser.prepare(),
        "Web does not say which page its window shows, so the window cannot be recorded. Use Firefox or "
        "Chromium, or the meeting's app.");
    EXPECT_EQ(tree.calls(), 0);
    EXPECT_TRUE(BrowserTab::scriptable().empty());
}

TEST_F(BrowserTabTree, ADeadWindowElementIsLookedUpAgain) {
    BrowserTab browser = tab();
    ASSERT_EQ(browser.prepare(), std::nullopt);
    ASSERT_TRUE(browser.check());
    // The browser rebuilds its tree: the kept element turns defunct.
    tree.clear();
    build();
    EXPECT_EQ(browser.check(), (BrowserTab::Shown{"Local Meet", {0, 90, 1200, 710}}));
    // A window element whose calls fail is dropped too, and found again once it answers.
    tree.node(frame).failing = true;
    EXPECT_FALSE(browser.check());
    tree.node(frame).failing = false;
    EXPECT_TRUE(browser.check());
}

}  // namespace
}  // namespace kessa
