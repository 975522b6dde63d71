// The burst job: the 4 or 9 shots of a burst picture, each a picture of its own.
#include <stdexcept>
#include <string>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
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
    const int tiles = gridSize * gridSize;
    if (sink.prepare) sink.prepare(tiles);
    imaging::PictureEngine picture, work;
    picture.LoadFromFile(in);
    for (int k = 1; k <= tiles; ++k) {
        const TileRect tile = *BurstTile(gridSize, info.width, info.height, k);
        work.SetPictureHandle(picture.PictureHandle());
        work.CropPicture(static_cast<float>(tile.left), static_cast<float>(tile.top),
                         static_cast<float>(tile.width), static_cast<float>(tile.height));
        sink.place(k - 1, [&work](const std::string& path) {
            work.SaveToFile(path, imaging::kSavePng, 24);
        });
        if (observer.progress) observer.progress(Stage::kDividing, k, tiles);
    }
}

}  // namespace animation
