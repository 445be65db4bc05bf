// The context collector's limits and filters, and the browser address rules, over a fake tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "Kessa/Dictation/BrowserURL.h"
#include "Kessa/Dictation/ContextCollector.h"
#include "Kessa/Platform/FakeDesktop.h"

namespace kessa {
namespace {

using A = AccessibleAttribute;
using Sources = ContextCollector::Sources;

Mode modeWith(bool context, bool selection, bool clipboard, ModePreset preset = ModePreset::custom) {
    Mode mode;
    mode.preset = preset;
    mode.useApplicationContext = context;
    mode.useSelectedText = selection;
    mode.useClipboard = clipboard;
    return mode;
}

TEST(ContextSources, WhatEachModeNeeds) {
    struct Case {
        std::optional<Mode> mode;
        bool siteActivation;
        Sources expected;
    } cases[] = {
        {std::nullopt, false, {}},
        {std::nullopt, true, {.url = true}},
        {modeWith(false, false, false), false, {}},
        {modeWith(false, false, false), true, {.url = true}},
        {modeWith(true, false, false), false, {.screen = true, .url = true}},
        {modeWith(false, true, false), false, {.selection = true}},
        {modeWith(false, false, false, ModePreset::superMode), false, {true, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(Sources::needed(c.mode, c.siteActivation), c.expected);

    const Sources screen{.screen = true}, selection{.selection = true};
    EXPECT_EQ(screen.unionWith(selection), (Sources{true, true, false}));
    EXPECT_TRUE(screen.unionWith(selection).covers(selection));
    EXPECT_FALSE(screen.covers(selection));
    EXPECT_TRUE(screen.covers(Sources{}));
    EXPECT_TRUE(Sources{}.isEmpty());
    EXPECT_FALSE(Sources{.url = true}.isEmpty());
}

// Every text of a reading or context, one a line.
std::string allText(const std::vector<std::optional<std::string>>& fields,
                    const std::vector<std::string>& words, const std::vector<std::string>& names) {
    std::string all;
    for (const auto& field : fields) all += field.value_or("") + "\n";
    for (const auto& word : words) all += word + "\n";
    for (const auto& name : names) all += name + "\n";
    return all;
}
std::string allText(const ContextCollector::Reading& r) {
    return allText({r.url, r.focusedField, r.focusedFieldText, r.selectedText}, r.screenWords, r.screenNames);
}
std::string allText(const DictationContext& c) {
    return allText({c.url, c.focusedField, c.focusedFieldText, c.selectedText, c.clipboardText},
                   c.screenWords, c.screenNames);
}

class CollectorTest : public ::testing::Test {
  protected:
    CollectorTest() {
        window = tree->add(-1, {{A::role, "frame"}, {A::title, "Inbox"}});
        field = tree->add(window, {{A::role, "text"},
                                   {A::roleDescription, "text field"},
                                   {A::placeholder, "Search"},
                                   {A::value, "Lunch with Ingrid"},
                                   {A::selectedText, "Ingrid"}});
        tree->add(window, {{A::role, "label"}, {A::title, "Quarterly roadmap review with Ingrid Holmberg"}});
        password = tree->add(window, {{A::role, kPasswordTextRole},
                                      {A::roleDescription, "password text"},
                                      {A::title, "Password"},
                                      {A::value, kSecret},
                                      {A::selectedText, kSecret},
                                      {A::description, kSecret}});
        tree->setFocus(kPid, field, window);
        destination.pid = kPid;
        destination.bundleID = "kessa-paste-target";
        destination.appName = "Target";
    }

    ContextCollector::Reading read(Sources sources = {true, true, false}) {
        return ContextCollector::read(destination, sources, tree);
    }

    static constexpr int32_t kPid = 4242;
    static constexpr const char* kSecret = "Tr0ub4dor&3-Zebra";
    std::shared_ptr<FakeAccessibility> tree = std::make_shared<FakeAccessibility>();
    int window = 0, field = 0, password = 0;
    Destination destination;
};

TEST_F(CollectorTest, ReadsTheFieldItsSelectionAndTheWindowWords) {
    const auto reading = read();
    EXPECT_EQ(reading.focusedField, "Text Field, Placeholder: Search");
    EXPECT_EQ(reading.focusedFieldText, "Lunch with Ingrid");
    EXPECT_EQ(reading.selectedText, "Ingrid");
    auto has = [](const std::vector<std::string>& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    EXPECT_TRUE(has(reading.screenWords, "roadmap")) << ::testing::PrintToString(reading.screenWords);
    EXPECT_TRUE(has(reading.screenNames, "Ingrid Holmberg")) << ::testing::PrintToString(reading.screenNames);
    EXPECT_FALSE(reading.url);
}

TEST_F(CollectorTest, DescribesAnElementWithNothingAsEmpty) {
    const int bare = tree->add(window, {{A::role, "text"}});
    EXPECT_EQ(ContextCollector::describe(*tree, tree->element(bare)), "");
    tree->setFocus(kPid, bare, window);
    EXPECT_EQ(read().focusedField, "");
}

TEST_F(CollectorTest, PasswordFieldGivesNoSecretAnywhere) {
    for (bool focused : {true, false}) {
        tree->setFocus(kPid, focused ? password : field, window);
        const auto reading = read({true, true, true});
        const std::string all = allText(reading);
        EXPECT_EQ(all.find(kSecret), std::string::npos) << all;
        if (focused) {
            EXPECT_EQ(reading.focusedField, "Password Text, Title: Password");
            EXPECT_FALSE(reading.focusedFieldText);
            EXPECT_FALSE(reading.selectedText);
        }
        ContextCollector collector(destination, {true, true, true}, std::nullopt, tree);
        const auto context = collector.context(modeWith(false, false, false, ModePreset::superMode));
        EXPECT_EQ(allText(context).find(kSecret), std::string::npos);
    }
}

TEST_F(CollectorTest, TextsOfAtMostFourThousandCharactersAreUsable) {
    EXPECT_EQ(ContextCollector::usable(std::string(4000, 'a')), std::string(4000, 'a'));
    EXPECT_FALSE(ContextCollector::usable(std::string(4001, 'a')));
    // Characters, not bytes: 4,000 accented letters of two scalars each.
    std::string accented;
    for (int i = 0; i < 4000; ++i) accented += "e\xCC\x81";
    EXPECT_TRUE(ContextCollector::usable(accented));
    EXPECT_FALSE(ContextCollector::usable(std::string()));
    EXPECT_FALSE(ContextCollector::usable(std::nullopt));
    EXPECT_EQ(ContextCollector::usable(std::string(" padded ")), " padded ");

    tree->setFocus(kPid, tree->add(window, {{A::value, std::string(4001, 'x')}}), window);
    EXPECT_FALSE(read().focusedFieldText);
}

TEST_F(CollectorTest, WindowWalkStopsAtItsLimits) {
    // Elements: a window of 2,500 labels is visited up to 2,000 elements.
    FakeAccessibility wide;
    const int top = wide.add(-1);
    for (int i = 0; i < 2500; ++i) wide.add(top, {{A::title, "label"}});
    EXPECT_EQ(ContextCollector::texts(wide, wide.element(top)).size(), 1999u);
    EXPECT_EQ(wide.reads(A::value), 2000);

    // Characters: no element after 20,000 characters, so the last one can go past it.
    FakeAccessibility heavy;
    const int root = heavy.add(-1);
    for (int i = 0; i < 20; ++i) heavy.add(root, {{A::value, std::string(3000, 'w')}, {A::title, "t"}});
    EXPECT_EQ(ContextCollector::texts(heavy, heavy.element(root)).size(),
              14u);  // 7 elements, 21,007 characters

    // Time: an application answering in 10 ms per call is walked for 0.15 s only.
    FakeAccessibility slow;
    const int frame = slow.add(-1);
    for (int i = 0; i < 100; ++i) slow.add(frame, {{A::title, "label"}});
    slow.setDelay(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    const auto found = ContextCollector::texts(slow, slow.element(frame));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(found.size(), 10u);
    // A walk without its budget takes a second here; the margin is for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(600));
}

TEST_F(CollectorTest, OwnProcessAndEmptySourcesReadNothing) {
    Destination own = destination;
    own.pid = static_cast<int32_t>(getpid());
    ContextCollector ownCollector(own, {true, true, true}, "Ada", tree);
    ContextCollector noSources(destination, {}, std::nullopt, tree);
    const auto context = ownCollector.context(modeWith(true, true, false));
    EXPECT_FALSE(context.focusedField);
    EXPECT_TRUE(context.screenWords.empty());
    EXPECT_EQ(context.appName, "Target");
    EXPECT_EQ(context.ownerName, "Ada");
    EXPECT_FALSE(noSources.context(modeWith(true, true, false)).focusedField);
    EXPECT_EQ(tree->totalReads(), 0);
}

TEST_F(CollectorTest, ContextKeepsOnlyWhatTheModeReads) {
    ContextCollector collector(destination, {true, true, false}, std::nullopt, tree);
    auto context = collector.context(modeWith(false, true, true));
    EXPECT_EQ(context.selectedText, "Ingrid");
    EXPECT_FALSE(context.focusedField);
    EXPECT_TRUE(context.screenWords.empty());
    EXPECT_FALSE(context.clipboardText);  // never frozen
    collector.freezeClipboard("copied before");
    collector.freezeClipboard("copied during");
    EXPECT_EQ(collector.context(modeWith(false, true, true)).clipboardText, "copied during");
    EXPECT_FALSE(collector.context(modeWith(false, true, false)).clipboardText);

    const auto super = collector.context(modeWith(false, false, false, ModePreset::superMode));
    EXPECT_TRUE(super.focusedField);
    EXPECT_TRUE(super.selectedText);
    EXPECT_FALSE(super.screenWords.empty());
    EXPECT_EQ(super.clipboardText, "copied during");
}

TEST_F(CollectorTest, SelectionOnlyMakesNoWindowWalk) {
    const auto reading = read({.selection = true});
    EXPECT_EQ(reading.selectedText, "Ingrid");
    EXPECT_FALSE(reading.focusedField);
    EXPECT_TRUE(reading.screenWords.empty());
    EXPECT_EQ(tree->reads(A::title), 0);
}

TEST_F(CollectorTest, ReadingPastTheGraceIsDroppedAndCancelled) {
    tree->setDelay(std::chrono::milliseconds(1500));
    ContextCollector collector(destination, {true, true, false}, std::nullopt, tree);
    const auto start = std::chrono::steady_clock::now();
    const auto context = collector.context(modeWith(true, true, false));
    // Dropped after the grace, not held for the slow answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(context.focusedField);
    EXPECT_FALSE(context.selectedText);
    EXPECT_TRUE(collector.readingCancelled());
    // The reading still finishes for those who wait for it without a limit.
    EXPECT_EQ(collector.selectedText(), std::nullopt);
}

TEST(BrowserAddress, SupportedBrowsersAndAnswers) {
    for (const char* id : {"firefox", "firefox-esr", "chromium", "google-chrome", "brave-browser",
                           "microsoft-edge", "vivaldi", "opera"}) {
        EXPECT_TRUE(BrowserURL::isBrowser(id)) << id;
    }
    for (std::optional<std::string_view> other :
         {std::optional<std::string_view>(), std::optional<std::string_view>("xterm"),
          std::optional<std::string_view>("Firefox"), std::optional<std::string_view>("com.google.Chrome")}) {
        EXPECT_FALSE(BrowserURL::isBrowser(other));
    }
    EXPECT_EQ(BrowserURL::address(std::string("https://example.org/a\n")), "https://example.org/a");
    EXPECT_EQ(BrowserURL::address(std::string("  http://x.test ")), "http://x.test");
    for (const char* answer : {"", "missing value", "about:blank", "file:///etc/passwd", "ftp://x"}) {
        EXPECT_FALSE(BrowserURL::address(std::string(answer))) << answer;
    }
    EXPECT_FALSE(BrowserURL::address(std::nullopt));
}

TEST_F(CollectorTest, BrowserAddressIsReadOnlyForBrowsersAndWithinOneSecond) {
    tree->setDocumentURL("https://example.org/page\n");
    EXPECT_FALSE(BrowserURL::read(destination, tree));
    destination.bundleID = "firefox-esr";
    EXPECT_EQ(BrowserURL::read(destination, tree), "https://example.org/page");
    ContextCollector siteOnly(destination, {.url = true}, std::nullopt, tree);
    EXPECT_EQ(siteOnly.url(), "https://example.org/page");
    // Site activation alone: the address chooses the mode but stays out of the context.
    EXPECT_FALSE(siteOnly.context(modeWith(false, false, false)).url);

    tree->setDelay(std::chrono::milliseconds(1500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BrowserURL::read(destination, tree));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

}  // namespace
}  // namespace kessa
