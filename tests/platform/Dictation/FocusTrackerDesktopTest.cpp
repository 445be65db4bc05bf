// The accessibility layer's focus tracker on the real session: the target's focus events reach it,
// also after another handle came and went, and the delivery-time check reads them.
#include <gtest/gtest.h>

#include <QTest>

#include "Kessa/Dictation/Destination.h"
#include "platform/PasteTargetProcess.h"

namespace kessa {
namespace {

using test::PasteTargetProcess;

std::optional<std::string> nameOf(Accessibility& accessibility,
                                  const std::optional<AccessibleElement>& element) {
    if (!element) return std::nullopt;
    return accessibility.attribute(*element, AccessibleAttribute::title);
}

// Waits (serving the event loop) until the tracker names the element called `name` in the process.
std::optional<AccessibleElement> waitForTracked(Accessibility& accessibility, qint64 pid,
                                                const std::string& name) {
    std::optional<AccessibleElement> tracked;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            tracked = accessibility.trackedFocus(static_cast<int32_t>(pid));
            return nameOf(accessibility, tracked) == name;
        },
        10000));
    return nameOf(accessibility, tracked) == name ? tracked : std::nullopt;
}

TEST(FocusTrackerDesktopTest, FocusEventsArriveAndOutliveOtherHandles) {
    test::ensureDesktopApplication();
    auto accessibility = makeAtspiAccessibility();
    PasteTargetProcess target;
    // A handle made and dropped elsewhere in the program (the consent check does that) used to take the
    // events along with its thread.
    EXPECT_TRUE(makeAtspiAccessibility()->isTrusted(false));

    target.command("focus password");
    const auto password = waitForTracked(*accessibility, target.pid(), "Password");
    ASSERT_TRUE(password) << "no focus event reached the tracker";
    target.command("focus field");
    const auto field = waitForTracked(*accessibility, target.pid(), "Reply");
    ASSERT_TRUE(field);

    EXPECT_EQ(accessibility->hasFocus(*field), true);
    EXPECT_EQ(accessibility->hasFocus(*password), false);
    // The focused element comes from the events, not from a search of the window.
    EXPECT_EQ(accessibility->focusedElement(static_cast<int32_t>(target.pid())), field);
}

TEST(FocusTrackerDesktopTest, DestinationFollowsTheFieldAndTheWindowInFront) {
    test::ensureDesktopApplication();
    auto accessibility = makeAtspiAccessibility();
    auto front = makeX11FrontWindow();
    PasteTargetProcess target;
    target.command("focus password");
    target.command("focus field");
    ASSERT_TRUE(waitForTracked(*accessibility, target.pid(), "Reply"));

    auto destination = Destination::front(*front);
    ASSERT_TRUE(destination);
    destination->resolveFocus(*accessibility);
    ASSERT_TRUE(destination->element);
    EXPECT_NE(destination->frontWindowID, 0u);
    EXPECT_EQ(destination->focusLost(*front, *accessibility), std::nullopt);

    // Another field of the same window.
    target.command("focus password");
    ASSERT_TRUE(waitForTracked(*accessibility, target.pid(), "Password"));
    EXPECT_EQ(destination->focusLost(*front, *accessibility), "another field has the focus");
    target.command("focus field");
    ASSERT_TRUE(waitForTracked(*accessibility, target.pid(), "Reply"));
    EXPECT_EQ(destination->focusLost(*front, *accessibility), std::nullopt);

    // Another window in front.
    PasteTargetProcess other;
    EXPECT_EQ(destination->focusLost(*front, *accessibility), "another application is in front");
}

}  // namespace
}  // namespace kessa
