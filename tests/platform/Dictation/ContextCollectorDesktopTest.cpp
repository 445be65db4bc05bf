// The context collector reading the target window through AT-SPI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <algorithm>

#include "Kessa/Dictation/ContextCollector.h"
#include "platform/PasteTargetProcess.h"

namespace kessa {
namespace {

using test::PasteTargetProcess;

constexpr const char* kSecret = "Tr0ub4dor&3-Zebra";

std::shared_ptr<Accessibility> accessibility() {
    static std::shared_ptr<Accessibility> shared = [] {
        test::ensureDesktopApplication();
        return std::shared_ptr<Accessibility>(makeAtspiAccessibility());
    }();
    return shared;
}

Mode superMode() {
    Mode mode;
    mode.preset = ModePreset::superMode;
    return mode;
}

bool contains(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

class ContextCollectorDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        accessibility();
        target = std::make_unique<PasteTargetProcess>();
        auto front = makeX11FrontWindow();
        auto found = Destination::front(*front);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->pid, target->pid());
        destination = *found;
    }

    ContextCollector::Reading read(ContextCollector::Sources sources = {true, true, false}) {
        Destination resolved = destination;
        resolved.resolveFocus(*accessibility());
        return ContextCollector::read(resolved, sources, accessibility());
    }

    std::unique_ptr<PasteTargetProcess> target;
    Destination destination;
};

TEST_F(ContextCollectorDesktopTest, ReadsTheFieldItsSelectionAndTheWindowWords) {
    const auto reading = read();
    EXPECT_EQ(reading.focusedField, "Text, Title: Reply, Description: Reply to the team");
    EXPECT_EQ(reading.focusedFieldText, "Draft reply about the Lisbon offsite budget");
    EXPECT_EQ(reading.selectedText, "reply");
    EXPECT_TRUE(contains(reading.screenNames, "Ingrid Holmberg"))
        << ::testing::PrintToString(reading.screenNames);
    EXPECT_TRUE(contains(reading.screenWords, "warehouse"));
    EXPECT_TRUE(contains(reading.screenWords, "Lisbon"));
    EXPECT_FALSE(reading.url);
}

TEST_F(ContextCollectorDesktopTest, SuperModeReadsEverySourceThroughTheCollector) {
    Destination resolved = destination;
    resolved.resolveFocus(*accessibility());
    ContextCollector collector(resolved, ContextCollector::Sources::needed(superMode(), false), "Ada",
                               accessibility());
    QTest::qWait(250);
    const auto context = collector.context(superMode());
    EXPECT_EQ(context.selectedText, "reply");
    EXPECT_EQ(context.focusedFieldText, "Draft reply about the Lisbon offsite budget");
    EXPECT_FALSE(context.screenWords.empty());
    EXPECT_EQ(context.appName, "kessa-paste-target");
    EXPECT_EQ(context.ownerName, "Ada");
}

TEST_F(ContextCollectorDesktopTest, PasswordFieldNeverGivesItsSecret) {
    target->command("focus password");
    QTest::qWait(200);
    const auto reading = read({true, true, true});
    EXPECT_FALSE(reading.focusedFieldText);
    EXPECT_FALSE(reading.selectedText);
    // Qt names the role of a password field "Text" for people and "password text" for programs.
    EXPECT_EQ(reading.focusedField, "Text, Title: Password");
    std::string all = reading.focusedField.value_or("");
    for (const auto& word : reading.screenWords) all += " " + word;
    EXPECT_EQ(all.find(kSecret), std::string::npos);
    EXPECT_EQ(all.find("Zebra"), std::string::npos);

    // The layer itself refuses too.
    auto focused = accessibility()->focusedElement(static_cast<int32_t>(target->pid()));
    ASSERT_TRUE(focused);
    EXPECT_EQ(accessibility()->attribute(*focused, AccessibleAttribute::role), kPasswordTextRole);
    EXPECT_FALSE(accessibility()->attribute(*focused, AccessibleAttribute::value));
}

TEST_F(ContextCollectorDesktopTest, LargeWindowStopsAtTheWalkLimits) {
    Destination resolved = destination;
    resolved.resolveFocus(*accessibility());
    ASSERT_TRUE(resolved.window);
    target->command("labels 2500");
    // Qt's accessibility bridge is busy with the new labels for a while.
    QTest::qWait(5000);
    const auto start = std::chrono::steady_clock::now();
    const auto texts = ContextCollector::texts(*accessibility(), *resolved.window);
    const auto took = std::chrono::steady_clock::now() - start;
    // The walk stops at its count or at its 150 ms budget, never at the window's end; on a loaded machine
    // the budget may run out before the first label is read.
    EXPECT_LT(texts.size(), 3 * 2000u);
    if (texts.empty()) {
        EXPECT_GE(took, std::chrono::milliseconds(150));
    }
}

TEST_F(ContextCollectorDesktopTest, FrozenTargetGivesAnEmptyContext) {
    Destination resolved = destination;
    resolved.resolveFocus(*accessibility());
    target->send("freeze 1500");
    QTest::qWait(100);
    ContextCollector collector(resolved, {true, true, false}, std::nullopt, accessibility());
    const auto start = std::chrono::steady_clock::now();
    const auto context = collector.context(superMode());
    // Not held for the target's 1.5 s freeze (the reading's own limit is 0.3 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(context.focusedField);
    EXPECT_FALSE(context.selectedText);
    EXPECT_TRUE(context.screenWords.empty());
    EXPECT_TRUE(collector.readingCancelled());
}

TEST_F(ContextCollectorDesktopTest, OwnProcessReadsNothing) {
    Destination own = destination;
    own.pid = static_cast<int32_t>(getpid());
    own.resolveFocus(*accessibility());
    EXPECT_FALSE(own.element);
    ContextCollector collector(own, {true, true, true}, std::nullopt, accessibility());
    const auto context = collector.context(superMode());
    EXPECT_FALSE(context.focusedField);
    EXPECT_FALSE(context.selectedText);
    EXPECT_TRUE(context.screenWords.empty());
}

// Switches the session's accessibility off as a desktop without it would have it.
void setAccessibilityEnabled(bool enabled) {
    QProcess::execute("dbus-send",
                      {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                       "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                       enabled ? "variant:boolean:true" : "variant:boolean:false"});
}

TEST(AccessibilityDesktopTest, TrustFollowsTheBusSwitchAndThePromptTurnsItOn) {
    auto layer = accessibility();
    EXPECT_TRUE(layer->isTrusted(false));
    setAccessibilityEnabled(false);
    EXPECT_FALSE(layer->isTrusted(false));
    EXPECT_TRUE(layer->isTrusted(true));
    EXPECT_TRUE(layer->isTrusted(false));
    setAccessibilityEnabled(true);
}

}  // namespace
}  // namespace kessa
