#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KessaCore/Meetings/Timeline/ChangeGate.h"
#include "KessaCore/Meetings/Timeline/TileGrid.h"

namespace kessa {
namespace {

const TileGrid kGrid{100, 80, 40};

TEST(TileGrid, GeometryAndCoveredTiles) {
    EXPECT_EQ(kGrid.columns(), 3);
    EXPECT_EQ(kGrid.rows(), 2);
    struct Case {
        LineBox box;
        TileSet tiles;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases{
        {{0, 0, 1, 1}, {0, 1, 2, 3, 4, 5}}, {{0.5, 0.5, 0.1, 0.1}, {4}},
        {{0.4, 0, 0.4, 0.25}, {1}},  // ends at pixel column 79, row 19
        {{1.0, 0, 0.1, 0.1}, {}},           {{0, 1.0, 0.1, 0.1}, {}},
        {{-0.5, 0, 0.5, 0.1}, {}},          {{0, 0, nan, 0.1}, {}},
        {{0, 0, INFINITY, 0.1}, {}},        {{-0.2, 0, 0.3, 0.1}, {0}},
        {{0.9, 0.9, 0.5, 0.5}, {5}},        {{0.5, 0.5, 0, 0}, {4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kGrid.tiles(c.box), c.tiles) << c.box.x << "," << c.box.y << "," << c.box.width;
}

TEST(TileGrid, ChangedTilesComparesEveryByte) {
    const size_t bytesPerRow = 100 * 4 + 16;  // rows may be padded
    std::vector<std::uint8_t> a(bytesPerRow * 80, 7), b = a;
    EXPECT_EQ(kGrid.changedTiles(a, b, bytesPerRow), TileSet{});

    b[50 * bytesPerRow + 45 * 4 + 3] = 0;  // only the alpha byte of pixel (45, 50)
    EXPECT_EQ(kGrid.changedTiles(a, b, bytesPerRow), TileSet{4});
    b[79 * bytesPerRow + 99 * 4] = 0;  // last pixel of the narrow last column
    EXPECT_EQ(kGrid.changedTiles(b, a, bytesPerRow), (TileSet{4, 5}));

    std::vector<std::uint8_t> padding = a;
    padding[10 * bytesPerRow + 100 * 4 + 2] = 1;  // row padding is not a pixel
    EXPECT_EQ(kGrid.changedTiles(a, padding, bytesPerRow), TileSet{});

    std::vector<std::uint8_t> shorter(a.begin(), a.end() - 1);
    EXPECT_EQ(kGrid.changedTiles(a, shorter, bytesPerRow), (TileSet{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(kGrid.changedTiles(shorter, a, bytesPerRow).size(), 6u);
    // A stride shorter than a row of pixels would read past the end: nothing is compared.
    EXPECT_EQ(kGrid.changedTiles(a, a, 100).size(), 6u);
}

TEST(TileGrid, EmptyGridsHaveNoTiles) {
    for (const TileGrid& grid : {TileGrid{100, 80, 0}, TileGrid{0, 80, 40}, TileGrid{100, 0, 40}}) {
        EXPECT_EQ(grid.columns() * grid.rows(), 0);
        EXPECT_EQ(grid.tiles({0, 0, 1, 1}), TileSet{});
        EXPECT_EQ(grid.changedTiles({}, {}, 0), TileSet{});
    }
    EXPECT_EQ(kGrid.tiles({0.9, 0.9, 1e300, 1e300}), TileSet{5});
}

TEST(FrameChange, ComparesKeySets) {
    struct Case {
        FrameChange::Keys old, current;
        FrameChange expected;
    };
    const std::vector<Case> cases{
        {{}, {}, FrameChange::same},
        {{"a", "b"}, {"b", "a"}, FrameChange::same},
        {{}, {"a"}, FrameChange::newFrame},
        {{"a"}, {}, FrameChange::newFrame},
        {{"hello wor"}, {"hello world"}, FrameChange::grew},
        {{"abc"}, {"abd"}, FrameChange::newFrame},
        {{"abc"}, {"ab"}, FrameChange::newFrame},
        {{"he", "hel"}, {"hello", "help"}, FrameChange::grew},
        {{"agenda: budg", "notes"}, {"agenda: budget", "notes"}, FrameChange::grew},
        {{"agenda: budg"}, {"agenda: budget", "x"}, FrameChange::newFrame},
        {{"ne"}, {"ne\u0301"}, FrameChange::newFrame},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameChange::between(c.old, c.current), c.expected);
}

TEST(ChangeGate, ReadsNewAndStillChangesAtOnce) {
    ChangeGate gate(10, 2, 10000);
    EXPECT_TRUE(gate.frame(TileSet{}, 0));  // the first frame, whatever changed
    for (int t = 2000; t <= 40000; t += 2000) EXPECT_FALSE(gate.frame(TileSet{}, t)) << t;
    EXPECT_TRUE(gate.frame(TileSet{3}, 42000));  // a tile changing for the first time
}

TEST(ChangeGate, MovingTilesWaitForTheForcedReading) {
    ChangeGate gate(10, 2, 10000);
    EXPECT_TRUE(gate.frame(std::nullopt, 0));
    EXPECT_TRUE(gate.frame(TileSet{7}, 18000));
    EXPECT_TRUE(gate.frame(TileSet{7, 8}, 20000));  // 8 is new, so still; 7 now moving
    EXPECT_EQ(gate.moving(), TileSet{7});
    EXPECT_FALSE(gate.frame(TileSet{7}, 29999));  // one millisecond before the forced reading
    EXPECT_TRUE(gate.frame(TileSet{}, 30000));    // unchanged, but a moving change is waiting
    EXPECT_FALSE(gate.frame(TileSet{}, 40000));   // nothing waits any more

    // Nothing to compare with: the history goes and the frame is read.
    EXPECT_TRUE(gate.frame(std::nullopt, 41000));
    EXPECT_EQ(gate.moving(), TileSet{});
    EXPECT_TRUE(gate.frame(TileSet{7}, 42000));  // 7 is still again
}

TEST(ChangeGate, TilesStopMovingAfterTheWindow) {
    ChangeGate gate(10, 2, 10000);
    gate.frame(TileSet{5}, 0);
    gate.frame(TileSet{5}, 1000);
    EXPECT_EQ(gate.moving(), TileSet{5});
    for (int i = 0; i < 8; ++i) gate.frame(TileSet{}, 2000 + i * 1000);
    EXPECT_EQ(gate.moving(), TileSet{5});  // both changes are still among the last ten
    gate.frame(TileSet{}, 10000);
    EXPECT_EQ(gate.moving(), TileSet{});
}

}  // namespace
}  // namespace kessa
