// The tiles of a burst picture: which pictures are burst pictures, and where each shot lies.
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

}  // namespace animation
