// The tiles of a picture cut in a grid: which pictures are burst pictures, and where each
// shot of a burst or tile of an even grid lies.
#include "gifloom/animation/burst_tiles.h"

namespace animation {
namespace {

// One row per grid size and picture size: tile (c, r) is at
// (left + stepX * c, top + stepY * r) with the given width and height.
struct GridLayout {
    int gridSize;
    int pictureWidth;
    int pictureHeight;
    int left, top, stepX, stepY, width, height;
};

// Divide 4 of a 960 x 720 picture covers only its upper-left 640 x 480: the camera's
// four-shot grid is that size whatever the picture's size.
constexpr GridLayout kLayouts[] = {
    {2, 640, 480, 0, 0, 320, 240, 320, 240},
    {2, 960, 720, 0, 0, 320, 240, 320, 240},
    {3, 640, 480, 48, 36, 192, 144, 160, 120},
    {3, 960, 720, 0, 0, 320, 240, 320, 240},
};

}  // namespace

bool IsBurstSize(int pageCount, int width, int height) {
    return pageCount == 1 && ((width == 640 && height == 480) || (width == 960 && height == 720));
}

std::optional<TileRect> BurstTile(int gridSize, int pictureWidth, int pictureHeight, int k) {
    if (k < 1 || k > gridSize * gridSize) return std::nullopt;
    for (const GridLayout& layout : kLayouts) {
        if (layout.gridSize != gridSize || layout.pictureWidth != pictureWidth ||
            layout.pictureHeight != pictureHeight)
            continue;
        const int column = (k - 1) % gridSize;
        const int row = (k - 1) / gridSize;
        return TileRect{layout.left + layout.stepX * column, layout.top + layout.stepY * row,
                        layout.width, layout.height};
    }
    return std::nullopt;
}

std::optional<TileRect> GridTile(int columns, int rows, int pictureWidth, int pictureHeight,
                                 int k) {
    if (columns < 1 || rows < 1 || columns > kMaxGridTiles || rows > kMaxGridTiles / columns)
        return std::nullopt;
    if (pictureWidth % columns != 0 || pictureHeight % rows != 0) return std::nullopt;
    if (k < 1 || k > columns * rows) return std::nullopt;
    const int width = pictureWidth / columns;
    const int height = pictureHeight / rows;
    return TileRect{width * ((k - 1) % columns), height * ((k - 1) / columns), width, height};
}

}  // namespace animation
