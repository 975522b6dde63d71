// FlashPix tiles: decoding one 64 x 64 tile and turning its stored values into pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace imaging::fpx {

inline constexpr int kTileSide = 64;

enum class ColourSpace { kMonochrome, kPhotoYcc, kNifRgb };

// How a subimage's channels are stored: one (monochrome) or three colour channels, and
// an opacity channel last when there is one.
struct ChannelLayout {
    ColourSpace space = ColourSpace::kNifRgb;
    int channels = 3;            // 1 to 4, opacity included
    bool opacity = false;        // the last channel is opacity
    bool premultiplied = false;  // colour channels were multiplied by opacity
};

// Tile compressions; the subtype of a JPEG tile holds, from its low byte up: interleave,
// chroma subsampling, internal colour conversion (1: stored as YCbCr), table index
// (0: the tile carries its own tables).
enum Compression : std::uint32_t { kUncompressed = 0, kSingleColour = 1, kJpeg = 2 };

struct TileEntry {
    std::uint32_t offset;  // in the data stream, after its 28-byte header
    std::uint32_t size;
    std::uint32_t compression;
    std::uint32_t subtype;
};

// JPEG tables shared by tiles, by index: each a tables-only JPEG stream.
using JpegTables = std::map<int, std::string>;

// Decodes a tile into kTileSide x kTileSide pixels of layout.channels values each, ready
// to show (colour converted, opacity not premultiplied). width x height is the part of the
// tile inside the picture; an uncompressed tile may hold only that part. Throws
// ImagingError with a reason (no file name) when the tile is damaged.
std::vector<std::uint8_t> DecodeTile(const TileEntry& entry, const std::string& bytes,
                                     const ChannelLayout& layout, int width, int height,
                                     const JpegTables& tables);

// The byte count an uncompressed tile may have: the whole tile, or its part inside the
// picture.
bool IsUncompressedTileSize(std::uint32_t size, int channels, int width, int height);

}  // namespace imaging::fpx
