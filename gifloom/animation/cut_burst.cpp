// The tile jobs: the 4 or 9 shots of a burst picture, or the equal tiles of any grid, each a
// picture of its own.
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/animation/write_pieces.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"

namespace animation {
namespace {

std::string SizeAndPages(const imaging::FileInfo& info) {
    return std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
           std::to_string(info.pageCount) + (info.pageCount == 1 ? " page" : " pages");
}

// Writes the count tiles that tileAt (1 to count) places in the picture in.
void CutTiles(const std::string& in, int count, const std::function<TileRect(int k)>& tileAt,
              const PieceSink& sink, const JobObserver& observer) {
    if (sink.prepare) sink.prepare(count);
    imaging::PictureEngine picture, tile, tiles;
    picture.LoadFromFile(in);
    // The tiles are cut from the one picture loaded, so that its file is decoded once
    // whichever tile asks for pixels first; tiles holds them while they are written.
    std::vector<long> handles;
    int width = 0, height = 0;  // the largest tile's
    for (int k = 1; k <= count; ++k) {
        const TileRect rect = tileAt(k);
        width = std::max(width, rect.width);
        height = std::max(height, rect.height);
        tile.SetPictureHandle(picture.PictureHandle());
        tile.CropPicture(static_cast<float>(rect.left), static_cast<float>(rect.top),
                         static_cast<float>(rect.width), static_cast<float>(rect.height));
        tiles.InsertPage(-1, tile.PictureHandle());
        handles.push_back(tile.PictureHandle());
    }
    WritePieces(handles, width, height, sink, observer);
}

}  // namespace

void CutBurst(const std::string& in, int gridSize, const PieceSink& sink,
              const JobObserver& observer) {
    if (gridSize != kDivide4Grid && gridSize != kDivide9Grid)
        throw std::invalid_argument("a burst picture is cut in a grid of 2 or 3");
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!IsBurstSize(info.pageCount, info.width, info.height))
        throw NotDividable(in + ": not a burst picture (" + SizeAndPages(info) +
                           "); burst takes one page of exactly 640x480 or 960x720");
    CutTiles(
        in, gridSize * gridSize,
        [&](int k) { return *BurstTile(gridSize, info.width, info.height, k); }, sink, observer);
}

void CutGrid(const std::string& in, int columns, int rows, const PieceSink& sink,
             const JobObserver& observer) {
    if (columns < 1 || rows < 1 || columns > kMaxGridTiles || rows > kMaxGridTiles / columns)
        throw std::invalid_argument("a grid has 1 to kMaxGridTiles tiles");
    const imaging::FileInfo info = imaging::QueryFile(in);
    const std::string grid = std::to_string(columns) + "x" + std::to_string(rows);
    if (info.pageCount != 1)
        throw NotDividable(in + ": " + SizeAndPages(info) + "; grid cuts a picture of one page");
    // Tiles of unequal sizes, or a strip left over, would not put the picture back together
    // as a grid of one size: the user chooses what to drop, with a crop first.
    if (info.width % columns != 0 || info.height % rows != 0)
        throw NotDividable(
            in + ": " + std::to_string(info.width) + "x" + std::to_string(info.height) +
            " does not divide into " + grid + " equal tiles (the width must be a multiple of " +
            std::to_string(columns) + ", the height of " + std::to_string(rows) + ")");
    CutTiles(
        in, columns * rows,
        [&](int k) { return *GridTile(columns, rows, info.width, info.height, k); }, sink,
        observer);
}

}  // namespace animation
