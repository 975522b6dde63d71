// The tiles of a picture cut in a grid: which pictures are burst pictures, and where each
// shot of a burst or tile of an even grid lies.
#pragma once

#include <optional>

namespace animation {

// Divide 4 cuts a 2 x 2 grid, Divide 9 a 3 x 3 grid.
inline constexpr int kDivide4Grid = 2;
inline constexpr int kDivide9Grid = 3;

// A rectangle in pixels, left and top counted from the picture's upper-left corner.
struct TileRect {
    int left;
    int top;
    int width;
    int height;
    friend bool operator==(const TileRect&, const TileRect&) = default;
};

// True for a picture of exactly one page and exactly 640 x 480 or 960 x 720 pixels; the
// same test holds for both grid sizes.
bool IsBurstSize(int pageCount, int width, int height);

// The rectangle of tile k (1 to gridSize^2, row by row from the top left) of a burst
// picture of pictureWidth x pictureHeight. Empty when gridSize is not 2 or 3, the size is
// not a burst size, or k is out of range.
std::optional<TileRect> BurstTile(int gridSize, int pictureWidth, int pictureHeight, int k);

// The most tiles a grid cut gives (and so the most columns or rows): each is a file of its
// own, and more would make a folder no one opens.
inline constexpr int kMaxGridTiles = 10000;

// The rectangle of tile k (1 to columns x rows, row by row from the top left) of a picture
// cut into columns x rows equal tiles. Empty when the grid does not divide the picture
// evenly, has fewer than 1 or more than kMaxGridTiles tiles, or k is out of range.
std::optional<TileRect> GridTile(int columns, int rows, int pictureWidth, int pictureHeight, int k);

}  // namespace animation
