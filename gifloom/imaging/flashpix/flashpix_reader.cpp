// FlashPix pictures: the highest-resolution subimage as a lazy libvips image, read tile
// by tile from the structured storage file.
#include "gifloom/imaging/flashpix/flashpix_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/flashpix/flashpix_region.h"
#include "gifloom/imaging/flashpix/property_set.h"
#include "gifloom/imaging/flashpix/structured_storage.h"
#include "platform/RegularFile.h"

namespace imaging {
namespace {

using namespace fpx;

// The root storage's class id of a FlashPix picture, as stored.
constexpr std::array<std::uint8_t, 16> kFlashPixClass = {
    0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
// Compared as raw bytes by memcmp, so it does not matter whether char is signed.
constexpr char kStorageSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                       '\xA1', '\xB1', '\x1A', '\xE1'};
// Nine fields of 4 bytes, numbered 0 to 8 in ReadSubimage: field 8, the last, ends at byte 36.
constexpr std::size_t kSubimageHeader = 36;
// Keeps resolution numbers within 0 to 31, so they fit the eight bits that property ids leave for
// them.
constexpr int kMaxResolutions = 32;
// The most bytes a JPEG tile may take: twice its pixels' values, and room for tables and
// markers. Real coders stay far below; a tile padded beyond would make each decode cost
// what the padding weighs.
constexpr std::uint32_t kJpegTileSlack = 16384;
// For 3 channels: 2 * 64 * 64 * 3 + 16384 = 40960 bytes.
std::uint32_t MaxJpegTileBytes(int channels) {
    return 2u * kTileSide * kTileSide * static_cast<std::uint32_t>(channels) + kJpegTileSlack;
}

// Property ids of the image contents; per-resolution ones carry the resolution in bits
// 16 to 23, JPEG tables their index there.
constexpr std::uint32_t kResolutionCount = 0x01000000;
constexpr std::uint32_t kHighestWidth = 0x01000002;
constexpr std::uint32_t kHighestHeight = 0x01000003;
// Resolution 3 turns this into 0x02030002.
constexpr std::uint32_t kSubimageColour = 0x02000002;
constexpr std::uint32_t kJpegTable = 0x03000001;

// The little-endian number at byte at of s. A read past the end throws, so callers may pass
// offsets taken from the file.
std::uint32_t U32(const std::string& s, std::size_t at) {
    // The first test keeps the subtraction from wrapping round when at lies beyond the end.
    if (at > s.size() || s.size() - at < 4) throw FileFault("a subimage header is cut short");
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    // The top byte is widened to unsigned first: shifted as an int, a value of 0x80 or more would
    // reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Channel codes: colour space in the high word, the channel's index in the low word
// (0x7FFE for opacity), 0x8000 when it was multiplied by opacity, the top bit for
// uncalibrated colour, which is shown as calibrated.
ChannelLayout LayoutFrom(const std::string& colour) {
    // The channel count stands at byte 4 and the codes follow from byte 8, four bytes each.
    const std::uint32_t channels = U32(colour, 4);
    if (channels < 1 || channels > 4) throw FileFault("the subimage has no usable channels");
    ChannelLayout layout;
    layout.channels = static_cast<int>(channels);
    // The first channel decides the colour space, and the loop below holds the others to it.
    // 0x80030000 loses its top bit and gives 3, kNifRgb.
    const std::uint32_t first = U32(colour, 8) & 0x7FFFFFFF;
    switch (first >> 16) {
        case 1:
            layout.space = ColourSpace::kMonochrome;
            break;
        case 2:
            layout.space = ColourSpace::kPhotoYcc;
            break;
        case 3:
            layout.space = ColourSpace::kNifRgb;
            break;
        default:
            throw FileFault("its colour space " + std::to_string(first >> 16) +
                            " is not supported");
    }
    const int colours = layout.space == ColourSpace::kMonochrome ? 1 : 3;
    // One channel more than the colours need can only be opacity: 2 for monochrome, 4 for the
    // others. Three monochrome channels fit neither case and are refused.
    layout.opacity = layout.channels == colours + 1;
    if (layout.channels != colours && !layout.opacity)
        throw FileFault("its channels do not fit its colour space");
    for (int c = 0; c < layout.channels; ++c) {
        const std::uint32_t code = U32(colour, 8 + 4 * static_cast<std::size_t>(c)) & 0x7FFFFFFF;
        // The mask drops the 0x8000 flag: 0x00038001 is colour space 3, index 1, multiplied by
        // opacity. Channels must come in the order 0, 1, 2 with opacity last, since nothing here
        // reorders them.
        const std::uint32_t index = code & 0x7FFF;
        const bool isOpacity = layout.opacity && c == layout.channels - 1;
        if ((code >> 16) != (first >> 16) ||
            index != (isOpacity ? 0x7FFEu : static_cast<std::uint32_t>(c)))
            throw FileFault("its channels are not supported");
        // One flagged colour channel marks the whole layout; the flag on the opacity channel
        // itself is ignored.
        if (!isOpacity && (code & 0x8000)) layout.premultiplied = true;
    }
    return layout;
}

// Each tile's bytes are its own: tiles sharing bytes would let a small file ask for the
// same costly data to be decoded once per tile.
void CheckTilesApart(const std::vector<TileEntry>& tiles) {
    std::vector<std::pair<std::uint64_t, std::size_t>> starts;  // offset, tile
    // Single-colour and empty tiles take no bytes from the data, so they may name any offset
    // another tile uses.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].compression != kSingleColour && tiles[i].size > 0)
            starts.emplace_back(tiles[i].offset, i);
    std::sort(starts.begin(), starts.end());
    // Once sorted, neighbours suffice: if each tile ends before the next starts, no two overlap.
    // Bytes 0 to 99 followed by a tile at 100 pass; one at 90 is refused.
    for (std::size_t k = 1; k < starts.size(); ++k) {
        const TileEntry& before = tiles[starts[k - 1].second];
        if (static_cast<std::uint64_t>(before.offset) + before.size > starts[k].first)
            throw FileFault(
                "tiles " + std::to_string(std::min(starts[k - 1].second, starts[k].second)) +
                " and " + std::to_string(std::max(starts[k - 1].second, starts[k].second)) +
                " share their bytes");
    }
}

// Fills sub.tiles, row after row. The size, layout, across and down of sub must be set already, as
// they decide how many entries are read and what each may hold.
void ReadTileTable(const std::string& header, std::uint32_t offset, std::uint32_t entryLength,
                   std::int64_t dataSize, Subimage& sub) {
    const std::uint64_t count = static_cast<std::uint64_t>(sub.across) * sub.down;
    // The offset counts from the end of the stream header; it is widened before the addition so
    // that a huge one cannot wrap.
    const std::uint64_t start = kStreamHeader + static_cast<std::uint64_t>(offset);
    // The order matters: the length test rules out dividing by zero, and the start test keeps the
    // subtraction from wrapping. With 1000 bytes left and entries of 16, 62 tiles fit and 63 are
    // refused.
    if (entryLength < 16 || entryLength > 4096 || start > header.size() ||
        (header.size() - start) / entryLength < count)
        throw FileFault("the tile table of subimage " + std::to_string(sub.resolution) +
                        " is cut short");
    // Reserved only now that the header is known to hold that many entries, so a false count
    // cannot claim memory.
    sub.tiles.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Steps by the length the file states; of an entry longer than 16 bytes the rest is
        // skipped.
        const std::size_t at = start + i * entryLength;
        const TileEntry entry{U32(header, at), U32(header, at + 4), U32(header, at + 8),
                              U32(header, at + 12)};
        // The tile's real extent, smaller at the right and bottom edges. In a picture 300 pixels
        // wide (5 tiles across), tile 9 is column 4 of row 1 and 44 pixels wide.
        const int w = TileExtent(sub.width, static_cast<int>(i % sub.across));
        const int h = TileExtent(sub.height, static_cast<int>(i / sub.across));
        // Summed in 64 bits, as offset and size together can exceed 32. Decode relies on this
        // bound when it sizes its buffer from the entry.
        if (static_cast<std::uint64_t>(entry.offset) + entry.size >
            static_cast<std::uint64_t>(dataSize))
            throw FileFault("tile " + std::to_string(i) + " lies beyond the picture data");
        if (entry.compression > kJpeg)
            throw FileFault("tile " + std::to_string(i) + " uses compression " +
                            std::to_string(entry.compression) + ", which is not supported");
        if (entry.compression == kUncompressed &&
            !IsUncompressedTileSize(entry.size, sub.layout.channels, w, h))
            throw FileFault("tile " + std::to_string(i) + " has the wrong size");
        if (entry.compression == kJpeg && entry.size > MaxJpegTileBytes(sub.layout.channels))
            throw FileFault("tile " + std::to_string(i) + " takes " + std::to_string(entry.size) +
                            " bytes, more than a tile can need");
        sub.tiles.push_back(entry);
    }
    CheckTilesApart(sub.tiles);
}

// Reads and checks the description and tile table of one resolution, but no tile. Any FileFault
// from here lets OpenFlashPixAtLeast move on to the next resolution.
Subimage ReadSubimage(const StructuredStorage& file, const PropertySet& contents, int resolution) {
    Subimage sub;
    sub.resolution = resolution;
    const std::string missing = "subimage " + std::to_string(resolution) + " is missing";
    const auto colour =
        contents.Blob(kSubimageColour | static_cast<std::uint32_t>(resolution) << 16);
    if (!colour) throw FileFault(missing);
    sub.layout = LayoutFrom(*colour);
    const Stream headerStream =
        file.Open({kStore, ResolutionName(resolution), "Subimage 0000 Header"});
    // Opened here only for its length; each TileReader opens the stream again for itself.
    const Stream data = file.Open({kStore, ResolutionName(resolution), "Subimage 0000 Data"});
    if (!headerStream || !data) throw FileFault(missing);
    const std::string header = file.ReadAll(headerStream.get(), "subimage header");
    const auto field = [&](int i) { return U32(header, kStreamHeader + 4 * i); };
    if (header.size() < kStreamHeader + kSubimageHeader)
        throw FileFault("the header of subimage " + std::to_string(resolution) + " is cut short");
    const std::uint32_t width = field(1), height = field(2), count = field(3);
    // Sides are limited to 1 << 20 before they are multiplied, so they fit an int and their
    // product fits a long long.
    if (width < 1 || height < 1 || width > 1u << 20 || height > 1u << 20 ||
        static_cast<long long>(width) * height > kMaxPixels)
        throw FileFault("subimage " + std::to_string(resolution) + " has an impossible size");
    sub.width = static_cast<int>(width);
    sub.height = static_cast<int>(height);
    // Rounded up, so that a partial tile at the edge counts: 300 pixels give (300 + 63) / 64 = 5
    // tiles.
    sub.across = (sub.width + kTileSide - 1) / kTileSide;
    sub.down = (sub.height + kTileSide - 1) / kTileSide;
    if (field(4) != kTileSide || field(5) != kTileSide)
        throw FileFault("its tiles are not 64 x 64 pixels");
    if (field(6) != static_cast<std::uint32_t>(sub.layout.channels))
        throw FileFault("its channel count does not match its colour space");
    // Tiles are found by row * across + column, so the table must cover exactly the whole grid:
    // 300 x 200 needs 5 * 4 = 20.
    if (count != static_cast<std::uint64_t>(sub.across) * sub.down)
        throw FileFault("the tile count of subimage " + std::to_string(resolution) +
                        " does not match its size");
    // Signed, because a stream shorter than its header gives a negative size. It is raised to 0
    // below; converted to unsigned as it is, it would let any tile pass the bounds check.
    const std::int64_t dataSize =
        StructuredStorage::SizeOf(data.get()) - static_cast<std::int64_t>(kStreamHeader);
    ReadTileTable(header, field(7), field(8), std::max<std::int64_t>(dataSize, 0), sub);
    return sub;
}

// An opened picture: its image contents and the resolution count they name.
struct Contents {
    // Kept after parsing because ReadSubimage looks up the colour of each resolution in it.
    PropertySet properties;
    // Keyed by table index, 1 to 255.
    JpegTables tables;
    // Resolutions are numbered from 0, the smallest, to resolutions - 1, the highest.
    int resolutions = 0;
    int width = 0;
    int height = 0;
};

Contents ReadContents(const StructuredStorage& file) {
    const Stream stream = file.Open({kStore, "\005Image Contents"});
    if (!stream) throw FileFault("its image contents are missing");
    Contents contents;
    try {
        // Parsing faults become FileFault, so that Guarded can add the path to them like to any
        // other.
        contents.properties = PropertySet::Parse(file.ReadAll(stream.get(), "image contents"));
    } catch (const ImagingError& e) {
        throw FileFault("its image contents are damaged: " + e.UserText());
    }
    const auto count = contents.properties.Integer(kResolutionCount);
    const auto width = contents.properties.Integer(kHighestWidth);
    const auto height = contents.properties.Integer(kHighestHeight);
    if (!count || !width || !height) throw FileFault("its image contents lack the picture size");
    if (*count < 1 || *count > kMaxResolutions)
        throw FileFault("its image contents name " + std::to_string(*count) + " resolutions");
    // A side beyond kMaxPixels ends the test before the multiplication, so only bounded sides are
    // multiplied.
    if (*width < 1 || *height < 1 || *width > kMaxPixels || *height > kMaxPixels ||
        *width * *height > kMaxPixels)
        throw FileFault("its size " + std::to_string(*width) + " x " + std::to_string(*height) +
                        " is too large or impossible");
    contents.resolutions = static_cast<int>(*count);
    contents.width = static_cast<int>(*width);
    contents.height = static_cast<int>(*height);
    // Table 2 is looked up as 0x03020001. Missing indices are simply left out of the tables.
    for (std::uint32_t i = 1; i < 256; ++i)
        if (auto table = contents.properties.Blob(kJpegTable | i << 16))
            contents.tables[static_cast<int>(i)] = std::move(*table);
    return contents;
}

// Each resolution below the highest halves it (rounded up) once more: one that does not
// would be decoded at a size the picture does not have, showing what the highest does
// not hold. Such a subimage is passed over like a damaged one.
void CheckShrinks(const Subimage& sub, const Contents& contents) {
    // With 5 resolutions, resolution 2 lies 2 halvings below the highest: a width of 1001 allows
    // at most (1001 + 3) >> 2 = 251.
    const int halvings = contents.resolutions - 1 - sub.resolution;
    const auto most = [&](long long side) {
        return halvings >= 31 ? 1 : (side + (1LL << halvings) - 1) >> halvings;
    };
    // Only an upper limit: a subimage smaller than the halving gives is accepted.
    if (sub.width > most(contents.width) || sub.height > most(contents.height))
        throw FileFault("subimage " + std::to_string(sub.resolution) + " is not smaller than " +
                        "the ones above it");
}

Subimage Highest(const StructuredStorage& file, const Contents& contents) {
    Subimage sub = ReadSubimage(file, contents.properties, contents.resolutions - 1);
    // The size in the image contents must match exactly, since CheckShrinks measures the smaller
    // subimages against it.
    if (sub.width != contents.width || sub.height != contents.height)
        throw FileFault("its highest-resolution subimage is missing");
    return sub;
}

// Runs read with path's file, turning its faults into ImagingError naming path.
template <class Read>
auto Guarded(const std::string& path, Read read) {
    try {
        // Covers only what happens during the call. Tiles that a lazy image decodes later report
        // their faults through libvips instead.
        return read();
    } catch (const ForeignFile& e) {
        throw ImagingError("\"" + path + "\" is not a FlashPix file (" + e.what() + ").");
    } catch (const FileFault& e) {
        throw ImagingError("The FlashPix picture \"" + path + "\" cannot be read: " + e.what() +
                           ".");
    }
}

// The file opened, checked to be a FlashPix picture.
StructuredStorage OpenStorage(const std::string& path, std::shared_ptr<const std::string> bytes,
                              std::optional<FileIdentity> identity = std::nullopt) {
    StructuredStorage file(path, std::move(bytes), identity);
    // Checked before any stream is read, so that a container of another kind is reported as
    // foreign and not as damaged.
    if (file.RootClass() != kFlashPixClass)
        throw ForeignFile("its contents are not a FlashPix picture");
    return file;
}

}  // namespace

bool IsFlashPixFile(const std::string& path, const FileIdentity& identity,
                    const std::string& head) {
    // Most pictures are no structured storage at all: their first bytes tell so.
    if (head.size() < 8 || std::memcmp(head.data(), kStorageSignature, 8) != 0) return false;
    // The opened storage is dropped at once: that it opened with the right class is the answer.
    // Only a FileFault means false; other exceptions reach the caller.
    try {
        OpenStorage(path, nullptr, identity);
        return true;
    } catch (const FileFault&) {
        return false;
    }
}

vips::VImage OpenFlashPix(const std::string& path) {
    // The identity is taken once, here, so that later tile reads are held to the same file.
    return OpenFlashPix(path, RegularFile(path).Identity());
}

vips::VImage OpenFlashPix(const std::string& path, const FileIdentity& identity) {
    return Guarded(path, [&] {
        const StructuredStorage file = OpenStorage(path, nullptr, identity);
        const Contents contents = ReadContents(file);
        // The storage opened here may close on return, as every TileReader opens the file anew
        // from the path and identity. The cache is left null for RegionImage to create.
        return RegionImage(
            {path, nullptr, Highest(file, contents), contents.tables, nullptr, identity});
    });
}

vips::VImage OpenFlashPixAtLeast(const std::string& path, const FileIdentity& identity, int width,
                                 int height) {
    return Guarded(path, [&] {
        const StructuredStorage file = OpenStorage(path, nullptr, identity);
        const Contents contents = ReadContents(file);
        // Goes from the smallest up and stops before the highest. Given 125 x 100, 250 x 200, 500
        // x 400 and 1000 x 800, a request for 200 x 150 takes resolution 1. With a single
        // resolution the loop does not run.
        for (int r = 0; r + 1 < contents.resolutions; ++r) {
            try {
                Subimage sub = ReadSubimage(file, contents.properties, r);
                CheckShrinks(sub, contents);
                if (sub.width >= width && sub.height >= height)
                    return RegionImage(
                        {path, nullptr, std::move(sub), contents.tables, nullptr, identity});
            } catch (const FileFault&) {
                // A damaged smaller subimage is passed over for the next larger one.
            }
        }
        // Outside the inner try: there is nothing larger to fall back on, so a damaged highest
        // subimage fails the call.
        return RegionImage(
            {path, nullptr, Highest(file, contents), contents.tables, nullptr, identity});
    });
}

void DecodeFlashPix(const void* data, std::size_t size) {
    const std::string name = "(memory)";
    Guarded(name, [&] {
        // Copied once and then shared by the storage and the tile reader, so the caller's buffer
        // is not needed after this line.
        auto bytes = std::make_shared<const std::string>(static_cast<const char*>(data), size);
        const StructuredStorage file = OpenStorage(name, bytes);
        const Contents contents = ReadContents(file);
        // No cache: each tile is visited once, so keeping its pixels would gain nothing.
        const TileSource source{name,    bytes,       Highest(file, contents), contents.tables,
                                nullptr, std::nullopt};
        TileReader reader(source);
        for (int row = 0; row < source.sub.down; ++row)
            for (int column = 0; column < source.sub.across; ++column) reader.Tile(column, row);
        return 0;
    });
}

}  // namespace imaging
