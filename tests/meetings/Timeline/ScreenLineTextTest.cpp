#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/ScreenLineText.h"

namespace kessa {
namespace {

TEST(ScreenLines, NormalizesOrRejects) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"  Team   sync\u00A0 notes  ", "Team sync notes"},
        {"Team\nsync\tnotes", "Team sync notes"},
        {"Re\u0301union", "R\u00E9union"},
        {"• Agenda", "Agenda"},
        {"★★ Agenda", "Agenda"},
        {"| Agenda", "Agenda"},
        {"Q[Search", "Search"},
        {"Q[search", "Q[search"},
        {"Mute |", "Mute"},
        {"| Mute | |", "Mute"},
        {"a", std::nullopt},
        {"·", std::nullopt},
        {"--", std::nullopt},
        {"!!", std::nullopt},
        {"", std::nullopt},
        {"e\u0301", std::nullopt},  // one character, however it is written
        {"42", "42"},
        {"OK", "OK"},
        {"9:41", std::nullopt},
        {"12:30:15", std::nullopt},
        {"10:05 PM", std::nullopt},
        {"3:15 a.m.", std::nullopt},
        {"45s", std::nullopt},
        {"5 min", std::nullopt},
        {"2 HRS", std::nullopt},
        {"1h 20m", std::nullopt},
        {"1h20m", std::nullopt},
        {"REC", std::nullopt},
        {"Recording", std::nullopt},
        {"Recordings", "Recordings"},
        {"9:41 call", "9:41 call"},
        {"Meeting at 10:05", "Meeting at 10:05"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenLines::normalize(c.text), c.expected) << c.text;
}

TEST(ScreenLines, KeysFoldCaseAndAccentsAndTrimPunctuation) {
    EXPECT_EQ(ScreenLines::key("Héllo, World!"), "hello, world");
    EXPECT_EQ(ScreenLines::key("...Participants:"), "participants");
    EXPECT_EQ(ScreenLines::key("R\u00E9union"), ScreenLines::key("REUNION"));
    EXPECT_EQ(ScreenLines::key("\t«Quote»\u00A0"), "quote");
    EXPECT_EQ(ScreenLines::key("?!..."), "");
}

TEST(ScreenLines, ExtendsOnlyOnWholeCharacters) {
    EXPECT_TRUE(ScreenLines::extends("hello world", "hello wor"));
    EXPECT_FALSE(ScreenLines::extends("hello", "hello"));
    EXPECT_FALSE(ScreenLines::extends("ab", "abc"));
    EXPECT_FALSE(ScreenLines::extends("abd", "abc"));
    // A base letter is not a prefix of that letter with a combining mark.
    EXPECT_FALSE(ScreenLines::extends("ne\u0301", "ne"));
    EXPECT_EQ(ScreenLines::characterCount("ne\u0301"), 2u);
}

TEST(AppChrome, ZoomLabelsByItsLinuxWindowClass) {
    auto zoom = AppChrome::labels("zoom");
    EXPECT_EQ(zoom.size(), 42u);
    EXPECT_TRUE(zoom.contains("to"));
    EXPECT_TRUE(zoom.contains("who can see your messages"));
    EXPECT_TRUE(zoom.contains("type message here"));
    EXPECT_TRUE(zoom.contains("meeting 40-minutes"));
    // The class as the window gives it, and the Flatpak's id, which names the app as one dotted part.
    EXPECT_EQ(AppChrome::labels("Zoom"), zoom);
    EXPECT_EQ(AppChrome::labels("us.zoom.Zoom"), zoom);
    EXPECT_TRUE(AppChrome::labels("com.example.zoomable").empty());
    EXPECT_TRUE(AppChrome::labels("teams").empty());
    EXPECT_TRUE(AppChrome::labels("").empty());
}

}  // namespace
}  // namespace kessa
