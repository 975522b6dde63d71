// FlashPix subimages as libvips region sources: tiles read and decoded as areas are asked for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/flashpix/flashpix_tile_cache.h"
#include "gifloom/imaging/flashpix/flashpix_tiles.h"
#include "gifloom/imaging/flashpix/structured_storage.h"

namespace imaging::fpx {

inline constexpr char kStore[] = "Data Object Store 000001";
// Subimage streams start with a header of this size; offsets within them count after it.
inline constexpr std::size_t kStreamHeader = 28;

// "Resolution 0003": the storage of one resolution, 0 the lowest.
std::string ResolutionName(int resolution);
// The pixels of tile index (0, 1, ...) of a side size that lie inside the picture.
int TileExtent(int size, int index);

// One resolution of the picture, its tile table checked against its data stream.
struct Subimage {
    int resolution = 0;
    int width = 0;
    int height = 0;
    int across = 0;  // tiles
    int down = 0;
    ChannelLayout layout;
    std::vector<TileEntry> tiles;  // row by row
};

// Everything a subimage's pixels are read from.
struct TileSource {
    std::string path;                          // the file, or a name for bytes in memory
    std::shared_ptr<const std::string> bytes;  // the file's bytes when held in memory
    Subimage sub;
    JpegTables tables;
    std::shared_ptr<TileCache> cache;  // none: every tile asked for is decoded
    // The file path named when it was opened; none for bytes in memory.
    std::optional<FileIdentity> identity;
};

// Tiles decoded so far by every reader of the process: what tests count work by.
std::uint64_t TilesDecoded();

// Reads tiles through a file of its own, so that threads never wait for each other and
// the file is open only while the picture is computed.
class TileReader {
public:
    explicit TileReader(const TileSource& source);
    // Throws FileFault when the tile is cut short or damaged.
    std::shared_ptr<const TilePixels> Tile(int column, int row);
    const TileSource& Source() const { return source_; }

private:
    TilePixels Decode(std::size_t index, int column, int row);

    const TileSource& source_;
    StructuredStorage file_;
    Stream data_;
};

// The subimage as a lazy libvips image of 8-bit channels (grey or sRGB, with alpha when
// it has opacity); "vips-loader" says kFlashPixLoader.
vips::VImage RegionImage(TileSource source);

}  // namespace imaging::fpx
