// The burst job: the 4 or 9 shots of a burst picture, each a picture of its own.
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/animation/write_pieces.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"

namespace animation {

void CutBurst(const std::string& in, int gridSize, const PieceSink& sink,
              const JobObserver& observer) {
    if (gridSize != kDivide4Grid && gridSize != kDivide9Grid)
        throw std::invalid_argument("a burst picture is cut in a grid of 2 or 3");
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!IsBurstSize(info.pageCount, info.width, info.height))
        throw NotDividable(in + ": not a burst picture (" + std::to_string(info.width) + "x" +
                           std::to_string(info.height) + ", " + std::to_string(info.pageCount) +
                           (info.pageCount == 1 ? " page" : " pages") +
                           "); burst takes one page of exactly 640x480 or 960x720");
    const int count = gridSize * gridSize;
    if (sink.prepare) sink.prepare(count);
    imaging::PictureEngine picture, tile, tiles;
    picture.LoadFromFile(in);
    // The tiles are cut from the one picture loaded, so that its file is decoded once
    // whichever tile asks for pixels first; tiles holds them while they are written.
    std::vector<long> handles;
    for (int k = 1; k <= count; ++k) {
        const TileRect rect = *BurstTile(gridSize, info.width, info.height, k);
        tile.SetPictureHandle(picture.PictureHandle());
        tile.CropPicture(static_cast<float>(rect.left), static_cast<float>(rect.top),
                         static_cast<float>(rect.width), static_cast<float>(rect.height));
        tiles.InsertPage(-1, tile.PictureHandle());
        handles.push_back(tile.PictureHandle());
    }
    WritePieces(handles, sink, observer);
}

}  // namespace animation
