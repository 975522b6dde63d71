// FlashPix subimages as libvips region sources: tiles read and decoded as areas are asked for.
#include "gifloom/imaging/flashpix/flashpix_region.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/flashpix/flashpix_reader.h"

namespace imaging::fpx {
namespace {

// Atomic because libvips may run several readers at once. Counts attempts, including those that
// fail.
std::atomic<std::uint64_t> tilesDecoded{0};

// Gives each libvips sequence a TileReader of its own, so threads do not share an open stream.
// Exceptions must not pass through libvips's C code: they become a vips_error and a null result.
void* StartReader(VipsImage*, void* a, void*) {
    try {
        return new TileReader(*static_cast<const TileSource*>(a));
    } catch (const std::exception& e) {
        vips_error("FlashPix", "%s", e.what());
        return nullptr;
    }
}

// Copies the part of one decoded tile that lies in the region.
void CopyTile(VipsRegion* out, const TilePixels& tile, int column, int row, int bands) {
    const VipsRect& r = out->valid;
    // Clips the tile to the region: for an area from x 100 to 149, column 1 (64 to 127) gives x0 =
    // 100 and x1 = 128.
    const int x0 = std::max(r.left, column * kTileSide);
    const int x1 = std::min(r.left + r.width, (column + 1) * kTileSide);
    const int y0 = std::max(r.top, row * kTileSide);
    const int y1 = std::min(r.top + r.height, (row + 1) * kTileSide);
    for (int y = y0; y < y1; ++y) {
        // Tile rows lie kTileSide pixels apart even in narrower edge tiles. Pixel 36 of row 10
        // with 3 bands starts at (10 * 64 + 36) * 3 = 2028.
        const std::size_t from = (static_cast<std::size_t>(y - row * kTileSide) * kTileSide +
                                  static_cast<std::size_t>(x0 - column * kTileSide)) *
                                 bands;
        std::memcpy(VIPS_REGION_ADDR(out, x0, y), tile.data() + from,
                    static_cast<std::size_t>(x1 - x0) * bands);
    }
}

int FillRegion(VipsRegion* out, void* seq, void*, void*, gboolean*) {
    auto* reader = static_cast<TileReader*>(seq);
    const VipsRect& r = out->valid;
    const int bands = reader->Source().sub.layout.channels;
    try {
        // Visits just the tiles that touch the area: x 100 to 149 needs columns 1 and 2. The
        // pointer from Tile lasts until CopyTile returns, which keeps the pixels alive meanwhile.
        for (int row = r.top / kTileSide; row * kTileSide < r.top + r.height; ++row)
            for (int column = r.left / kTileSide; column * kTileSide < r.left + r.width; ++column)
                CopyTile(out, *reader->Tile(column, row), column, row, bands);
    } catch (const std::exception& e) {
        vips_error("FlashPix", "%s", e.what());
        return -1;
    }
    return 0;
}

int StopReader(void* seq, void*, void*) {
    delete static_cast<TileReader*>(seq);
    return 0;
}

}  // namespace

std::string ResolutionName(int resolution) {
    char name[32];
    std::snprintf(name, sizeof name, "Resolution %04d", resolution);
    return name;
}

// For a side of 300, index 0 gives 64 and index 4 gives 44. The index must lie inside the picture,
// or the result is zero or negative.
int TileExtent(int size, int index) {
    return std::min(kTileSide, size - index * kTileSide);
}

// data_ is opened through file_, so file_ has to be declared before it in the class.
TileReader::TileReader(const TileSource& source)
    : source_(source),
      file_(source.path, source.bytes, source.identity),
      data_(file_.Open({kStore, ResolutionName(source.sub.resolution), "Subimage 0000 Data"})) {
    if (!data_)
        throw FileFault("subimage " + std::to_string(source.sub.resolution) + " is missing");
}

std::shared_ptr<const TilePixels> TileReader::Tile(int column, int row) {
    // The same row-by-row order in which ReadTileTable stored the entries; it is also the cache
    // key.
    const std::size_t index = static_cast<std::size_t>(row) * source_.sub.across + column;
    if (!source_.cache) return std::make_shared<const TilePixels>(Decode(index, column, row));
    return source_.cache->Get(index, [&] { return Decode(index, column, row); });
}

std::uint64_t TilesDecoded() {
    return tilesDecoded.load();
}

TilePixels TileReader::Decode(std::size_t index, int column, int row) {
    ++tilesDecoded;
    const Subimage& sub = source_.sub;
    const TileEntry& entry = sub.tiles[index];
    // A single-colour tile has no bytes to read, so its size field is ignored.
    std::string bytes(entry.compression == kSingleColour ? 0 : entry.size, '\0');
    if (!StructuredStorage::ReadAt(data_.get(), kStreamHeader + entry.offset, bytes))
        throw FileFault("tile " + std::to_string(index) + " is cut short");
    try {
        return DecodeTile(entry, bytes, sub.layout, TileExtent(sub.width, column),
                          TileExtent(sub.height, row), source_.tables);
    } catch (const ImagingError& e) {
        // Adds the tile's number; FillRegion then hands the message to libvips, where it fails the
        // computation.
        throw FileFault("tile " + std::to_string(index) + ": " + e.UserText());
    }
}

vips::VImage RegionImage(TileSource source) {
    const ChannelLayout& layout = source.sub.layout;
    VipsImage* image = vips_image_new();
    // Opacity counts as one more band. Both colour spaces other than monochrome are announced as
    // sRGB.
    vips_image_init_fields(image, source.sub.width, source.sub.height, layout.channels,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           layout.space == ColourSpace::kMonochrome ? VIPS_INTERPRETATION_B_W
                                                                    : VIPS_INTERPRETATION_sRGB,
                           1.0, 1.0);
    // Areas of whole 64 x 64 tiles suit the source best.
    if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_SMALLTILE, nullptr)) {
        g_object_unref(image);
        vips_error_clear();
        throw FileFault("the picture library refused the picture");
    }
    // Set before the source is handed over, so all readers of this image share one cache. An RGB
    // tile takes 64 * 64 * 3 = 12288 bytes.
    source.cache = std::make_shared<TileCache>(static_cast<std::size_t>(kTileSide) * kTileSide *
                                               layout.channels);
    // The image owns its source; libvips frees it with the image.
    auto* owned = new TileSource(std::move(source));
    // Attached before generation is set up, so that from here on releasing the image also deletes
    // the source, on the failure path below too.
    g_object_set_data_full(G_OBJECT(image), "gifloom-flashpix-source", owned,
                           [](gpointer p) { delete static_cast<TileSource*>(p); });
    if (vips_image_generate(image, StartReader, FillRegion, StopReader, owned, nullptr)) {
        g_object_unref(image);
        vips_error_clear();
        throw FileFault("the picture library refused the picture");
    }
    vips_image_set_string(image, "vips-loader", kFlashPixLoader);
    // VImage takes over the reference, so the image is not released here.
    return vips::VImage(image);
}

}  // namespace imaging::fpx
