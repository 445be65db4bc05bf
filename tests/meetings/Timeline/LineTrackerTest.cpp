#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/LineTracker.h"

namespace kessa {

// Readable failures.
void PrintTo(const LineEvent& event, std::ostream* out) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LineEvent::Opened>)
                *out << "opened(" << e.span << ", " << e.key << ", " << e.at;
            if constexpr (std::is_same_v<E, LineEvent::Grew>) *out << "grew(" << e.span << ", " << e.key;
            if constexpr (std::is_same_v<E, LineEvent::Moved>) *out << "moved(" << e.span;
            if constexpr (std::is_same_v<E, LineEvent::Ended>) *out << "ended(" << e.span << ", " << e.at;
        },
        event.value);
    *out << ")";
}

namespace {

LineBox box(double x, double y, double width = 0.3, double height = 0.02) {
    return {x, y, width, height};
}
ReadLine line(std::string text, LineBox where, float confidence = 0.9f) {
    return {std::move(text), where, confidence};
}

LineTracker tracker() {
    return LineTracker({}, 0.3f);
}

TEST(LineTracker, OpensSpansWithNormalisedTextAndKey) {
    LineTracker t = tracker();
    auto events = t.read({line("  • Weekly  Sync ", box(0.1, 0.1)), line("Budget", box(0.1, 0.2))}, 2000);
    EXPECT_EQ(events,
              (std::vector<LineEvent>{LineEvent::opened(0, "Weekly Sync", "weekly sync", 2000, box(0.1, 0.1)),
                                      LineEvent::opened(1, "Budget", "budget", 2000, box(0.1, 0.2))}));
    EXPECT_EQ(t.openSpans(), (std::set<std::int64_t>{0, 1}));
}

TEST(LineTracker, FiltersConfidenceRulesAndLabels) {
    LineTracker t({ScreenLines::key("Participants")}, 0.3f);
    auto keyed =
        t.keys({line("Low", box(0, 0), 0.29f), line("Exact", box(0, 0.1), 0.3f), line("9:41", box(0, 0.2)),
                line("...Participants:", box(0, 0.3)), line("Kept", box(0, 0.4))});
    ASSERT_EQ(keyed.size(), 2u);
    EXPECT_EQ(keyed[0].line, "Exact");
    EXPECT_EQ(keyed[1].key, "kept");
    EXPECT_EQ(t.read({line("Participants", box(0, 0))}, 0), std::vector<LineEvent>{});
}

TEST(LineTracker, DriftIsMeasuredFromTheStoredBox) {
    LineTracker t = tracker();
    t.read({line("Agenda", box(0.1, 0.1))}, 2000);
    EXPECT_EQ(t.read({line("Agenda", box(0.104, 0.1))}, 4000), std::vector<LineEvent>{});
    // 0.003 further: only 0.003 from the last box, but 0.007 from the stored one.
    EXPECT_EQ(t.read({line("Agenda", box(0.107, 0.1))}, 6000),
              (std::vector<LineEvent>{LineEvent::moved(0, box(0.107, 0.1))}));
    EXPECT_EQ(t.read({line("Agenda", box(0.111, 0.1))}, 8000), std::vector<LineEvent>{});
}

TEST(LineTracker, EndsAtTheFirstOfTwoMisses) {
    LineTracker t = tracker();
    t.read({line("Agenda", box(0.1, 0.1))}, 2000);
    EXPECT_EQ(t.read({}, 4000), std::vector<LineEvent>{});
    EXPECT_EQ(t.read({line("Agenda", box(0.1, 0.1))}, 6000),
              std::vector<LineEvent>{});  // back: as if never missed
    EXPECT_EQ(t.read({}, 8000), std::vector<LineEvent>{});
    EXPECT_EQ(t.read({}, 10000), (std::vector<LineEvent>{LineEvent::ended(0, 8000)}));
    EXPECT_TRUE(t.openSpans().empty());
}

TEST(LineTracker, GrowthAtTheSamePlaceKeepsTheSpan) {
    struct Case {
        const char* name;
        std::string text;
        LineBox where;
        bool grows;
    };
    const std::vector<Case> cases{
        {"continues, slightly right", "Agenda: budget", box(0.11, 0.105), true},
        {"too far right", "Agenda: budget", box(0.16, 0.1), false},
        {"two lines lower", "Agenda: budget", box(0.1, 0.14), false},
        {"shrinks", "Agenda", box(0.1, 0.1), false},
    };
    for (const Case& c : cases) {
        LineTracker t = tracker();
        t.read({line("Agenda: budg", box(0.1, 0.1))}, 2000);
        auto events = t.read({line(c.text, c.where)}, 4000);
        if (c.grows) {
            EXPECT_EQ(events,
                      (std::vector<LineEvent>{LineEvent::grew(0, c.text, ScreenLines::key(c.text), c.where)}))
                << c.name;
            EXPECT_EQ(t.openSpans(), std::set<std::int64_t>{0}) << c.name;
        } else {
            EXPECT_EQ(events, (std::vector<LineEvent>{
                                  LineEvent::opened(1, c.text, ScreenLines::key(c.text), 4000, c.where)}))
                << c.name;
            EXPECT_EQ(t.read({line(c.text, c.where)}, 6000),
                      (std::vector<LineEvent>{LineEvent::ended(0, 4000)}))
                << c.name;
        }
    }
}

TEST(LineTracker, SameKeyTwiceInOneReading) {
    LineTracker t = tracker();
    t.read({line("Yes", box(0.1, 0.5))}, 0);
    // The first line in reading order takes the tracked span, though the second is nearer.
    auto events = t.read({line("Yes", box(0.1, 0.1)), line("yes", box(0.1, 0.5))}, 2000);
    EXPECT_EQ(events, (std::vector<LineEvent>{LineEvent::moved(0, box(0.1, 0.1)),
                                              LineEvent::opened(1, "yes", "yes", 2000, box(0.1, 0.5))}));
}

TEST(LineTracker, EventOrderOfOneReading) {
    LineTracker t = tracker();
    t.read({line("Alpha", box(0.1, 0.1)), line("Beta", box(0.1, 0.2)), line("Gamma", box(0.1, 0.3)),
            line("Delta: pla", box(0.1, 0.4))},
           0);
    t.read({line("Alpha", box(0.1, 0.1)), line("Beta", box(0.1, 0.2)), line("Delta: pla", box(0.1, 0.4))},
           2000);
    auto events = t.read(
        {line("New", box(0.5, 0.9)), line("Delta: plan", box(0.1, 0.4)), line("Beta", box(0.2, 0.2))}, 4000);
    EXPECT_EQ(events, (std::vector<LineEvent>{LineEvent::moved(1, box(0.2, 0.2)),
                                              LineEvent::opened(4, "New", "new", 4000, box(0.5, 0.9)),
                                              LineEvent::grew(3, "Delta: plan", "delta: plan", box(0.1, 0.4)),
                                              LineEvent::ended(2, 2000)}));
    EXPECT_EQ(t.openSpans(), (std::set<std::int64_t>{0, 1, 3, 4}));  // Alpha missed once only
}

TEST(LineTracker, EndAllInSpanOrderAndNumbersAreNeverReused) {
    LineTracker t = tracker();
    std::vector<ReadLine> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(line("Line " + std::string(1, char('a' + i)), box(0.1, 0.1 * i)));
    t.read(six, 0);
    t.read({six[1], six[3], six[5]}, 6000);  // 0, 2 and 4 missed once
    t.read({six[1], six[5]}, 8000);          // 0, 2, 4 end; 3 missed since 8000
    ASSERT_EQ(t.openSpans(), (std::set<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(t.endAll(10000), (std::vector<LineEvent>{LineEvent::ended(1, 10000), LineEvent::ended(3, 8000),
                                                       LineEvent::ended(5, 10000)}));
    EXPECT_TRUE(t.openSpans().empty());
    auto again = t.read({six[0]}, 12000);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].span(), 6);
}

}  // namespace
}  // namespace kessa
