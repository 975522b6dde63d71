// The burst picture test and the tile rectangles of Divide 4 and Divide 9.
#include "gifloom/animation/burst_tiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace animation {
namespace {

// k counts the tiles from 1, left to right and then down; rect lists left, top, width and height.
struct TileCase {
    int grid, width, height, k;
    TileRect rect;
};

class BurstTileTest : public testing::TestWithParam<TileCase> {};

TEST_P(BurstTileTest, GivesTheRectangleOfTheTable) {
    const TileCase& c = GetParam();
    // BurstTile returns an optional, and an empty one compares unequal to any rectangle, so a
    // missing tile fails the check without being dereferenced.
    EXPECT_EQ(BurstTile(c.grid, c.width, c.height, c.k), c.rect);
}

// Divide 9 of 640 x 480 has a margin of 48 by 36 and steps of 192 by 144 between tiles: tile 5, in
// the middle, starts at 48 + 192 = 240 and 36 + 144 = 180, and tile 9 at 48 + 384 = 432 and 36 +
// 288 = 324.
INSTANTIATE_TEST_SUITE_P(Grids, BurstTileTest,
                         testing::Values(TileCase{2, 640, 480, 1, {0, 0, 320, 240}},
                                         TileCase{2, 640, 480, 2, {320, 0, 320, 240}},
                                         TileCase{2, 640, 480, 3, {0, 240, 320, 240}},
                                         TileCase{2, 640, 480, 4, {320, 240, 320, 240}},
                                         TileCase{2, 960, 720, 4, {320, 240, 320, 240}},
                                         TileCase{3, 640, 480, 1, {48, 36, 160, 120}},
                                         TileCase{3, 640, 480, 5, {240, 180, 160, 120}},
                                         TileCase{3, 640, 480, 9, {432, 324, 160, 120}},
                                         TileCase{3, 960, 720, 6, {640, 240, 320, 240}},
                                         TileCase{3, 960, 720, 9, {640, 480, 320, 240}}));

// Tiles lie inside the picture in row order without overlapping; Divide 4 of 960 x 720
// reaches neither the right third nor the bottom third.
TEST(BurstTiles, TilesStayInsideInRowOrderWithoutOverlap) {
    for (const int grid : {kDivide4Grid, kDivide9Grid}) {
        for (const auto& [w, h] : {std::pair{640, 480}, std::pair{960, 720}}) {
            std::vector<TileRect> tiles;
            // The dereference relies on both grids having a rectangle for every k from 1 to grid *
            // grid at these two sizes.
            for (int k = 1; k <= grid * grid; ++k) tiles.push_back(*BurstTile(grid, w, h, k));
            const int reachX = grid == 2 ? 640 : w, reachY = grid == 2 ? 480 : h;
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const TileRect& t = tiles[i];
                EXPECT_LE(t.left + t.width, reachX);
                EXPECT_LE(t.top + t.height, reachY);
                if (i == 0) continue;
                const TileRect& p = tiles[i - 1];
                // Tile k sits at index k - 1, so a multiple of grid starts a new row: with grid 3,
                // index 3 is tile 4. Comparing each tile with the one before it is enough, because
                // a row shares one top and moves right, and the next row starts at or below the
                // last one's bottom.
                const bool sameRow = i % grid != 0;
                if (sameRow) {
                    EXPECT_EQ(t.top, p.top);
                    // Gaps are allowed: in Divide 9 of 640 x 480 the first tile ends at 208 and
                    // the second starts at 240.
                    EXPECT_GE(t.left, p.left + p.width);
                } else {
                    EXPECT_GE(t.top, p.top + p.height);
                }
            }
        }
    }
}

// A number, grid or size outside the table gives an empty optional, not the nearest tile: k is
// tried just below 1 and just above grid * grid.
TEST(BurstTiles, NoRectangleOutsideTheTable) {
    EXPECT_FALSE(BurstTile(2, 640, 480, 0));
    EXPECT_FALSE(BurstTile(2, 640, 480, 5));
    EXPECT_FALSE(BurstTile(3, 640, 480, 10));
    EXPECT_FALSE(BurstTile(4, 640, 480, 1));
    EXPECT_FALSE(BurstTile(3, 641, 480, 1));
}

TEST(IsBurstSize, ExactlyOnePageOfExactlyTheTwoSizes) {
    EXPECT_TRUE(IsBurstSize(1, 640, 480));
    EXPECT_TRUE(IsBurstSize(1, 960, 720));
    EXPECT_FALSE(IsBurstSize(1, 641, 480));
    EXPECT_FALSE(IsBurstSize(1, 640, 479));
    EXPECT_FALSE(IsBurstSize(1, 959, 720));
    // The sides swapped give the same pixel count, so a check by area alone would fail here.
    EXPECT_FALSE(IsBurstSize(1, 480, 640));
    EXPECT_FALSE(IsBurstSize(2, 640, 480));  // an animated GIF of that size
    EXPECT_FALSE(IsBurstSize(0, 640, 480));
}

}  // namespace
}  // namespace animation
