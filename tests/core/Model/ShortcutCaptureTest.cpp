#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KessaCore/Model/ShortcutCapture.h"

namespace kessa {
namespace {

using Event = ShortcutCapture::Event;
using Outcome = ShortcutCapture::Outcome;
constexpr std::uint64_t kShift = ShortcutCapture::kShift;
constexpr std::uint64_t kOption = ShortcutCapture::kOption;
constexpr std::uint64_t kCommand = ShortcutCapture::kCommand;
constexpr std::uint64_t kCapsLock = ShortcutCapture::kCapsLock;

struct CaptureCase {
    std::string name;
    bool modifierOnly;
    bool acceptsEscape;
    std::vector<Event> events;
    // What the recorder ends with: the first event that stops decides, later events are not fed.
    bool stops;
    bool stores;
    std::optional<Trigger> trigger;
};

TEST(ShortcutCapture, RecordsWhatTheKeysSay) {
    const std::vector<CaptureCase> cases = {
        {"right command pressed and released",
         true,
         false,
         {Event::flagsChanged(54, kCommand), Event::flagsChanged(54, 0)},
         true,
         true,
         Trigger::modifier(ModifierKey::rightCommand)},
        {"the last modifier seen while one is down wins",
         true,
         false,
         {Event::flagsChanged(56, kShift), Event::flagsChanged(54, kShift | kCommand),
          Event::flagsChanged(56, kCommand), Event::flagsChanged(54, 0)},
         true,
         true,
         Trigger::modifier(ModifierKey::leftShift)},
        {"letters and digits are swallowed in push to talk",
         true,
         false,
         {Event::keyDown(0, 0), Event::keyDown(18, 0), Event::keyDown(49, kOption)},
         false,
         false,
         std::nullopt},
        {"delete clears in push to talk", true, false, {Event::keyDown(51, 0)}, true, true, std::nullopt},
        {"escape stops without a change in push to talk",
         true,
         false,
         {Event::keyDown(53, 0)},
         true,
         false,
         std::nullopt},
        {"caps lock alone changes nothing",
         true,
         false,
         {Event::flagsChanged(57, kCapsLock), Event::flagsChanged(57, 0)},
         false,
         false,
         std::nullopt},
        {"a key between modifiers forgets the pending one",
         true,
         false,
         {Event::flagsChanged(54, kCommand), Event::keyDown(0, kCommand), Event::flagsChanged(54, 0)},
         false,
         false,
         std::nullopt},
        {"option and space",
         false,
         false,
         {Event::flagsChanged(58, kOption), Event::keyDown(49, kOption)},
         true,
         true,
         Trigger::key(49, KeyModifiers::option)},
        {"a lone modifier in key mode is swallowed",
         false,
         false,
         {Event::flagsChanged(58, kOption), Event::flagsChanged(58, 0)},
         false,
         false,
         std::nullopt},
        {"command delete is a shortcut",
         false,
         false,
         {Event::keyDown(51, kCommand)},
         true,
         true,
         Trigger::key(51, KeyModifiers::command)},
        {"delete with caps lock on is a shortcut without modifiers",
         false,
         false,
         {Event::keyDown(51, kCapsLock)},
         true,
         true,
         Trigger::key(51, KeyModifiers())},
        {"escape is recorded when accepted",
         false,
         true,
         {Event::keyDown(53, 0)},
         true,
         true,
         Trigger::key(53, KeyModifiers())},
        {"escape stops when not accepted", false, false, {Event::keyDown(53, 0)}, true, false, std::nullopt},
        {"shift escape goes on to be recorded",
         false,
         false,
         {Event::keyDown(53, kShift)},
         true,
         true,
         Trigger::key(53, KeyModifiers::shift)},
        {"option delete in push to talk is swallowed",
         true,
         false,
         {Event::keyDown(51, kOption)},
         false,
         false,
         std::nullopt},
        {"all four modifiers",
         false,
         false,
         {Event::keyDown(40, kCommand | kOption | ShortcutCapture::kControl | kShift | kCapsLock)},
         true,
         true,
         Trigger::key(
             40, KeyModifiers::command | KeyModifiers::option | KeyModifiers::control | KeyModifiers::shift)},
    };
    for (const auto& c : cases) {
        ShortcutCapture capture(c.modifierOnly, c.acceptsEscape);
        Outcome last;
        for (const auto& event : c.events) {
            last = capture.handle(event);
            if (last.stops) break;
        }
        EXPECT_EQ(last.stops, c.stops) << c.name;
        EXPECT_EQ(last.stores, c.stores) << c.name;
        EXPECT_EQ(last.trigger, c.trigger) << c.name;
        if (last.stops) {
            EXPECT_FALSE(capture.pendingModifier()) << c.name;
        }
    }
}

struct XCase {
    std::string name;
    unsigned xKeyCode;
    bool press;
    bool autoRepeat;
    unsigned state;
    std::optional<Event> expected;
};

bool sameEvent(const std::optional<Event>& a, const std::optional<Event>& b) {
    if (!a || !b) return !a && !b;
    return a->type == b->type && a->keyCode == b->keyCode && a->flags == b->flags;
}

TEST(XKeyCapture, TurnsXKeysIntoCaptureEventsInOrder) {
    // One running sequence: the held positions carry over from case to case.
    const std::vector<XCase> sequence = {
        {"right super down", 134, true, false, 0, Event::flagsChanged(54, kCommand)},
        {"repeat of a held modifier is dropped", 134, true, true, 0x40, std::nullopt},
        {"left super down", 133, true, false, 0x40, Event::flagsChanged(55, kCommand)},
        {"right super up leaves left held", 134, false, false, 0x40, Event::flagsChanged(54, kCommand)},
        {"left super up", 133, false, false, 0x40, Event::flagsChanged(55, 0)},
        {"right alt under any layout is right option", 108, true, false, 0, Event::flagsChanged(61, kOption)},
        {"space with it", 65, true, false, 0x80, Event::keyDown(49, kOption)},
        {"space release is swallowed", 65, false, false, 0x80, std::nullopt},
        {"right alt up", 108, false, false, 0x80, Event::flagsChanged(61, 0)},
        {"caps lock is a flags change with no modifier key", 66, true, false, 0, Event::flagsChanged(57, 0)},
        {"backspace after caps lock carries the lock bit", 22, true, false, 0x2,
         Event::keyDown(51, kCapsLock)},
        {"escape", 9, true, false, 0, Event::keyDown(53, 0)},
        {"left shift and right control", 50, true, false, 0, Event::flagsChanged(56, kShift)},
        {"right control", 105, true, false, 0x1, Event::flagsChanged(62, kShift | ShortcutCapture::kControl)},
        {"a key without a stored code is swallowed", 172, true, false, 0, std::nullopt},
    };
    XKeyCapture keys;
    for (const auto& c : sequence) {
        auto event = keys.translate(c.xKeyCode, c.press, c.autoRepeat, c.state);
        EXPECT_TRUE(sameEvent(event, c.expected)) << c.name;
    }
    keys.reset();
    EXPECT_TRUE(sameEvent(keys.translate(65, true, false, 0), Event::keyDown(49, 0)));
}

}  // namespace
}  // namespace kessa
