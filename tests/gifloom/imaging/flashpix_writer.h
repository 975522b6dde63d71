// A small FlashPix writer for the tests: every resolution, tiles in each compression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test::fpx {

enum class Space { kMonochrome = 1, kPhotoYcc = 2, kNifRgb = 3 };
enum class Tiles {
    kUncompressed,
    kSingleColour,  // tiles of one colour as such, the others uncompressed
    kJpeg,          // each tile with its own tables
    kJpegShared,    // tables in the image contents, tiles without them
};

struct FpxSpec {
    int width = 100;
    int height = 70;
    Space space = Space::kNifRgb;
    bool opacity = false;  // a last channel; the colours stored multiplied by it
    Tiles tiles = Tiles::kUncompressed;
    bool ycbcr = false;         // JPEG tiles of NIF RGB stored as YCbCr
    bool padEdgeTiles = false;  // uncompressed edge tiles written whole (64 x 64)
    int lowerLevelValue = -1;   // 0..255: every lower resolution flat at this value
    // width x height x channels values as stored (colour then opacity), row by row.
    std::vector<std::uint8_t> stored;
    // When stored is empty: the one pixel value of every resolution.
    std::vector<std::uint8_t> solid;

    // Forgeries, for files that must be refused; 0 or empty writes the true value.
    std::uint32_t forgedWidth = 0;  // in the image contents
    std::uint32_t forgedHeight = 0;
    std::uint32_t forgedResolutions = 0;
    std::uint32_t forgedTileCount = 0;    // in the highest subimage's header
    std::uint32_t forgedChannels = 0;     // in the highest subimage's colour
    std::uint32_t forgedSpace = 0;        // colour space code of every channel
    std::uint32_t forgedTileSize = 0;     // of the highest subimage's first tile
    std::uint32_t forgedCompression = 0;  // of the highest subimage's first tile
    std::uint32_t forgedTableIndex = 0;   // of the highest subimage's first JPEG tile
    std::string forgedTileBytes;          // the highest subimage's first tile's data
    bool omitHighest = false;             // no streams for the highest resolution
    int forgedLowestSide = 0;             // resolution 0 this wide and high, every value 10
    bool tilesShareBytes = false;         // the highest subimage's tiles all name one's bytes
    int tableAliases = 0;                 // properties of new ids naming the JPEG tables' value
    bool widthTwice = false;              // the picture width's property written twice
    bool highestOnly = false;             // no lower resolutions, however large the picture
    bool foreignClass = false;            // another root class: not a picture
};

int Channels(const FpxSpec& spec);

// The file's bytes: a structured storage file written by libgsf.
std::string BuildFlashPix(const FpxSpec& spec);

// An RGB picture of one colour, in single-colour tiles.
FpxSpec Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The stored values of a smooth test picture, tiles of flat colour where flatTiles.
std::vector<std::uint8_t> TestValues(const FpxSpec& spec, bool flatTiles);

}  // namespace test::fpx
