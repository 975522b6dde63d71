// A small FlashPix writer for the tests: every resolution, tiles in each compression.
#include "tests/gifloom/imaging/flashpix_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gsf/gsf.h>
#include <jpeglib.h>

namespace test::fpx {
namespace {

// The side of a tile in pixels. SubimageStreams also writes it as a literal 64 into the header, so
// the two must change together.
constexpr int kTile = 64;
// Used as the class id in stream heads, as the format id of the property section and as the class
// of the root storage. Just the root's copy is altered for spec.foreignClass.
constexpr unsigned char kRootClass[16] = {0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                          0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};

// Lowest byte first whatever the host's byte order: 0x00020005 is written as 05 00 02 00.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Byte order, version, system, class id, reserved: the head of every stream written here.
std::string StreamHead(int sections) {
    // The length is given because the zero bytes would end a C string early. The whole head takes
    // 4 + 4 + 16 + 4 = 28 bytes, the 28 that SubimageStreams takes off its tile offsets.
    std::string out("\xFE\xFF\x00\x00", 4);
    Put32(out, 0x00020005);
    out.append(reinterpret_cast<const char*>(kRootClass), 16);
    Put32(out, static_cast<std::uint32_t>(sections));
    return out;
}

// blob chooses which member is written: bytes when it is true, number when it is false. With
// aliasOf set, neither is.
struct Property {
    std::uint32_t id;
    bool blob;
    std::uint32_t number;
    std::string bytes;
    int aliasOf = -1;  // a property before it whose value this one names as its own
};

// Index and values grow side by side, because an entry must state where its value stands before
// the values are joined on. Offsets count from the start of the section: three numbers have an
// index of 8 + 3 * 8 = 32 bytes, so their values stand at 32, 40 and 48.
std::string PropertySetStream(const std::vector<Property>& properties) {
    std::string values;
    std::string index;
    std::vector<std::uint32_t> at;
    const std::size_t indexSize = 8 + 8 * properties.size();
    for (const Property& p : properties) {
        Put32(index, p.id);
        // An alias costs 8 bytes of index and no value bytes. It must name an earlier position in
        // the list, as at holds just the offsets reached so far; naming another alias works too.
        at.push_back(p.aliasOf >= 0 ? at[static_cast<std::size_t>(p.aliasOf)]
                                    : static_cast<std::uint32_t>(indexSize + values.size()));
        Put32(index, at.back());
        if (p.aliasOf >= 0) continue;
        if (p.blob) {
            Put32(values, 0x41);
            Put32(values, static_cast<std::uint32_t>(p.bytes.size()));
            // The length written before this leaves out the zeros that follow, which bring the
            // next value to a multiple of four: 6 bytes after the 8 of type and length make 14,
            // padded to 16.
            values += p.bytes;
            while (values.size() % 4) values.push_back('\0');
        } else {
            Put32(values, 19);
            Put32(values, p.number);
        }
    }
    std::string section;
    Put32(section, static_cast<std::uint32_t>(indexSize + values.size()));
    Put32(section, static_cast<std::uint32_t>(properties.size()));
    std::string out = StreamHead(1);
    out.append(reinterpret_cast<const char*>(kRootClass), 16);  // the section's format id
    // Where the section begins, counting these four bytes themselves: 28 of head, 16 of format id
    // and 4 make 48.
    Put32(out, static_cast<std::uint32_t>(out.size() + 4));
    return out + section + index + values;
}

// One resolution of the picture, its values row by row with the channels of a pixel together.
struct Level {
    int width, height;
    std::vector<std::uint8_t> values;  // empty: every pixel is solid
    std::vector<std::uint8_t> solid;
};

std::vector<Level> Levels(const FpxSpec& spec) {
    const int n = Channels(spec);
    // A double keeps the halves, so the count agrees with sides that are rounded up. A side of 129
    // goes to 64.5 and then 32.25, three levels; whole numbers would stop at 64 although that
    // level is 65 wide.
    double size = std::max(spec.width, spec.height);
    int count = 1;
    while (size > kTile && !spec.highestOnly) {
        size /= 2;
        ++count;
    }
    std::vector<Level> levels(static_cast<std::size_t>(count));
    // Levels run from smallest to largest, so the full picture is last and its index is the
    // highest resolution number.
    levels.back() = Level{spec.width, spec.height, spec.stored, spec.solid};
    for (int r = count - 2; r >= 0; --r) {
        const int d = count - 1 - r;
        Level& l = levels[static_cast<std::size_t>(r)];
        // Sides are rounded up: 150 pixels at d = 2 give (150 + 3) >> 2 = 38. The last sample then
        // comes from column 37 << 2 = 148, still inside the picture.
        l.width = (spec.width + (1 << d) - 1) >> d;
        l.height = (spec.height + (1 << d) - 1) >> d;
        l.solid = spec.solid;
        if (spec.stored.empty()) continue;
        l.values.resize(static_cast<std::size_t>(l.width) * l.height * n);
        // Takes the top left pixel of each block without averaging. A lowerLevelValue of zero or
        // more fills the smaller levels with that value instead, which makes them tell apart from
        // the full picture.
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                for (int c = 0; c < n; ++c)
                    l.values[(static_cast<std::size_t>(y) * l.width + x) * n + c] =
                        spec.lowerLevelValue >= 0
                            ? static_cast<std::uint8_t>(spec.lowerLevelValue)
                            : spec.stored[(static_cast<std::size_t>(y << d) * spec.width +
                                           (x << d)) *
                                              n +
                                          c];
    }
    // Changes the smallest level alone, and not when it is also the full picture. The properties
    // and the subimage header both take their sizes from here, so they agree on the forged side.
    if (spec.forgedLowestSide > 0 && count > 1) {
        const int side = spec.forgedLowestSide;
        Level& l = levels.front();
        l.width = l.height = side;
        if (!l.solid.empty()) l.solid.assign(l.solid.size(), 10);
        if (!spec.stored.empty()) l.values.assign(static_cast<std::size_t>(side) * side * n, 10);
    }
    return levels;
}

// The tile at (tx, ty), edge pixels repeated to 64 x 64, or only the part inside.
std::string TileValues(const Level& l, int n, int tx, int ty, bool whole) {
    // Without whole, the last column and row keep what is left: at width 150 the tile at tx = 2 is
    // 150 - 128 = 22 wide.
    const int w = whole ? kTile : std::min(kTile, l.width - tx * kTile);
    const int h = whole ? kTile : std::min(kTile, l.height - ty * kTile);
    std::string out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The clamp repeats the last column and row in a whole tile; in a cut tile the
            // positions are inside already.
            const int sx = std::min(tx * kTile + x, l.width - 1);
            const int sy = std::min(ty * kTile + y, l.height - 1);
            if (l.values.empty()) {
                out.append(reinterpret_cast<const char*>(l.solid.data()), l.solid.size());
                continue;
            }
            out.append(reinterpret_cast<const char*>(
                           &l.values[(static_cast<std::size_t>(sy) * l.width + sx) * n]),
                       static_cast<std::size_t>(n));
        }
    return out;
}

// Compresses 64 x 64 tiles with one libjpeg compressor that is set up once and reused. Each stream
// goes through Begin, the writing calls and End in that order.
class JpegTiles {
public:
    JpegTiles(const FpxSpec& spec, int n) {
        info_.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&info_);
        info_.image_width = kTile;
        info_.image_height = kTile;
        info_.input_components = n;
        const bool rgb = spec.space == Space::kNifRgb;
        // PhotoYCC, grey with opacity, and RGB with opacity but without ycbcr are passed as
        // unknown, so libjpeg stores their channels without converting them.
        info_.in_color_space = n == 1                        ? JCS_GRAYSCALE
                               : rgb && n == 3               ? JCS_RGB
                               : rgb && n == 4 && spec.ycbcr ? JCS_CMYK
                                                             : JCS_UNKNOWN;
        // libjpeg picks its defaults from the input colour space, so that must be set first; the
        // calls after this one replace the file's colour space where needed.
        jpeg_set_defaults(&info_);
        jpeg_set_quality(&info_, 95, TRUE);
        if (n == 3 && rgb) jpeg_set_colorspace(&info_, spec.ycbcr ? JCS_YCbCr : JCS_RGB);
        // libjpeg turns CMYK into YCCK from inverted colours: what such tiles hold.
        if (n == 4 && rgb && spec.ycbcr) jpeg_set_colorspace(&info_, JCS_YCCK);
        if (info_.in_color_space == JCS_UNKNOWN) jpeg_set_colorspace(&info_, JCS_UNKNOWN);
    }
    ~JpegTiles() { jpeg_destroy_compress(&info_); }

    // Gives a stream of tables without a picture. BuildFlashPix calls it on a separate object made
    // from the same spec, whose quality and colour space, and so tables, match those of the tiles.
    std::string Tables() {
        Begin();
        jpeg_write_tables(&info_);
        return End();
    }

    std::string Tile(const std::string& values, bool withTables) {
        Begin();
        // libjpeg marks tables as sent once written, so the mark is set anew for each tile;
        // otherwise a second tile would lack its own tables. The FALSE passed to
        // jpeg_start_compress matters as well, since TRUE would write the tables in spite of this.
        jpeg_suppress_tables(&info_, withTables ? FALSE : TRUE);
        jpeg_start_compress(&info_, FALSE);
        for (int y = 0; y < kTile; ++y) {
            // values must hold a full 64 x 64 tile, edges included. libjpeg asks for a pointer to
            // non-const but just reads the row.
            JSAMPROW row = reinterpret_cast<JSAMPROW>(
                const_cast<char*>(values.data() + y * kTile * info_.input_components));
            jpeg_write_scanlines(&info_, &row, 1);
        }
        jpeg_finish_compress(&info_);
        return End();
    }

private:
    // A null buffer makes libjpeg allocate one with malloc and grow it. buffer_ and size_ are
    // final when the stream is finished, so End must come after that, and it frees the buffer
    // after copying.
    void Begin() {
        buffer_ = nullptr;
        size_ = 0;
        jpeg_mem_dest(&info_, &buffer_, &size_);
    }
    std::string End() {
        std::string out(reinterpret_cast<char*>(buffer_), size_);
        std::free(buffer_);
        buffer_ = nullptr;
        return out;
    }
    jpeg_compress_struct info_;
    jpeg_error_mgr errors_;
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

// Compares each value with the same channel of the first pixel: with three channels, value 7
// against value 1.
bool Flat(const std::string& tile, int n) {
    for (std::size_t i = static_cast<std::size_t>(n); i < tile.size(); ++i)
        if (tile[i] != tile[i % static_cast<std::size_t>(n)]) return false;
    return true;
}

// The header and data streams of one resolution.
std::pair<std::string, std::string> SubimageStreams(const FpxSpec& spec, const Level& l,
                                                    const std::string& sharedTables, bool highest) {
    const int n = Channels(spec);
    // Rounded up so that a partly filled tile counts: 150 x 70 gives 3 across and 2 down.
    const int across = (l.width + kTile - 1) / kTile, down = (l.height + kTile - 1) / kTile;
    std::string header = StreamHead(0);
    // A forged tile count changes just the number stated here; the loop below still writes across
    // * down entries.
    for (std::uint32_t v :
         {36u, static_cast<std::uint32_t>(l.width), static_cast<std::uint32_t>(l.height),
          highest && spec.forgedTileCount ? spec.forgedTileCount
                                          : static_cast<std::uint32_t>(across * down),
          64u, 64u, static_cast<std::uint32_t>(n), 36u, 16u})
        Put32(header, v);
    std::string data = StreamHead(0);
    JpegTiles jpeg(spec, n);
    const bool isJpeg = spec.tiles == Tiles::kJpeg || spec.tiles == Tiles::kJpegShared;
    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx) {
            std::string bytes;
            std::uint32_t compression = 0, subtype = 0;
            const std::string whole = TileValues(l, n, tx, ty, true);
            if (isJpeg) {
                compression = 2;
                const bool shared = spec.tiles == Tiles::kJpegShared && !sharedTables.empty();
                bytes = jpeg.Tile(whole, !shared);
                // Bit 16 marks YCbCr, and a top byte of 1 names the shared tables that
                // BuildFlashPix stores as property 0x03010001.
                subtype = (spec.ycbcr ? 1u << 16 : 0) | (shared ? 1u << 24 : 0);
            } else if (spec.tiles == Tiles::kSingleColour && Flat(whole, n)) {
                compression = 1;
                // The colour itself goes into the subtype, first channel lowest: (10, 20, 30)
                // becomes 0x1E140A. The tile adds no bytes to the data stream.
                for (int c = 0; c < n; ++c)
                    subtype |= static_cast<std::uint32_t>(static_cast<unsigned char>(whole[c]))
                               << (8 * c);
            } else {
                // Also reached by single-colour specs whose tile is not flat; compression stays 0
                // for those.
                bytes = TileValues(l, n, tx, ty, spec.padEdgeTiles);
            }
            const bool first = highest && tx == 0 && ty == 0;
            // Replacing the bytes before the entry is written makes its size follow them, unless
            // forgedTileSize states another.
            if (first && !spec.forgedTileBytes.empty()) bytes = spec.forgedTileBytes;
            if (first && spec.forgedTableIndex)
                subtype = (subtype & 0x00FFFFFF) | spec.forgedTableIndex << 24;
            // Taken before the bytes are appended and counted from the end of the 28-byte head, so
            // the first tile is at 0. With tilesShareBytes the entries of the highest level all
            // point at 0, though each tile's bytes are still appended.
            Put32(header, highest && spec.tilesShareBytes
                              ? 0u
                              : static_cast<std::uint32_t>(data.size() - 28));
            Put32(header, first && spec.forgedTileSize ? spec.forgedTileSize
                                                       : static_cast<std::uint32_t>(bytes.size()));
            Put32(header, first && spec.forgedCompression ? spec.forgedCompression : compression);
            Put32(header, subtype);
            data += bytes;
        }
    return {header, data};
}

void WriteStream(GsfOutfile* parent, const char* name, const std::string& bytes) {
    GsfOutput* out = gsf_outfile_new_child(parent, name, FALSE);
    gsf_output_write(out, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(out);
    g_object_unref(out);
}

// A forged channel count also changes how many entries follow, so the blob agrees with itself but
// not with the tiles. RGB with opacity gives entries ending in 0x8000, 0x8001 and 0x8002, then
// 0x7FFE for opacity.
std::string ColourBlob(const FpxSpec& spec, bool highest) {
    const int n =
        highest && spec.forgedChannels ? static_cast<int>(spec.forgedChannels) : Channels(spec);
    const std::uint32_t space =
        (spec.forgedSpace ? spec.forgedSpace : static_cast<std::uint32_t>(spec.space)) << 16;
    std::string blob;
    Put32(blob, 1);
    Put32(blob, static_cast<std::uint32_t>(n));
    const int colours = spec.opacity ? n - 1 : n;
    for (int c = 0; c < colours; ++c)
        Put32(blob, space | (spec.opacity ? 0x8000u : 0) | static_cast<std::uint32_t>(c));
    if (spec.opacity) Put32(blob, space | 0x7FFE);
    return blob;
}

}  // namespace

int Channels(const FpxSpec& spec) {
    return (spec.space == Space::kMonochrome ? 1 : 3) + (spec.opacity ? 1 : 0);
}

std::vector<std::uint8_t> TestValues(const FpxSpec& spec, bool flatTiles) {
    const int n = Channels(spec);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(spec.width) * spec.height * n);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < n; ++c) {
                // Differs between neighbouring tiles and between channels, so swapped tiles or
                // channels show up in a comparison.
                const int tile = (y / kTile) * 7 + (x / kTile) * 3 + c * 5;
                // Smooth, so that lossy tiles stay close to it.
                int value = flatTiles ? 40 + (tile * 37) % 180
                                      : 30 + x * 97 / spec.width + y * 60 / spec.height + c * 20;
                if (spec.opacity && c == n - 1)
                    value = flatTiles ? 128 + tile % 100 : 90 + x * 160 / spec.width;
                // The cast loses nothing: smooth colours reach at most 30 + 96 + 59 + 40 = 225 and
                // smooth opacity 249, flat ones 219 and 227.
                v[(static_cast<std::size_t>(y) * spec.width + x) * n + c] =
                    static_cast<std::uint8_t>(value);
            }
    if (spec.opacity)  // colours stored multiplied by opacity
        for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(n))
            for (int c = 0; c < n - 1; ++c)
                v[i + c] = static_cast<std::uint8_t>((v[i + c] * v[i + n - 1] + 127) / 255);
    return v;
}

// Leaves stored empty, so Levels keeps no pixel values and a large picture costs little memory
// before its tiles are written.
FpxSpec Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    FpxSpec spec;
    spec.width = width;
    spec.height = height;
    spec.tiles = Tiles::kSingleColour;
    spec.solid = {r, g, b};
    return spec;
}

std::string BuildFlashPix(const FpxSpec& spec) {
    const std::vector<Level> levels = Levels(spec);
    const bool shared = spec.tiles == Tiles::kJpegShared;
    const std::string tables = shared ? JpegTiles(spec, Channels(spec)).Tables() : "";
    // The order matters: widthTwice repeats the entry at index 1, the width.
    std::vector<Property> properties = {
        {0x01000000,
         false,
         spec.forgedResolutions ? spec.forgedResolutions
                                : static_cast<std::uint32_t>(levels.size()),
         {}},
        {0x01000002,
         false,
         spec.forgedWidth ? spec.forgedWidth : static_cast<std::uint32_t>(spec.width),
         {}},
        {0x01000003,
         false,
         spec.forgedHeight ? spec.forgedHeight : static_cast<std::uint32_t>(spec.height),
         {}}};
    // The level number sits in bits 16 and up of the id, so the width of level 2 is property
    // 0x02020000.
    for (std::size_t r = 0; r < levels.size(); ++r) {
        const std::uint32_t level = static_cast<std::uint32_t>(r) << 16;
        properties.push_back(
            {0x02000000 | level, false, static_cast<std::uint32_t>(levels[r].width), {}});
        properties.push_back(
            {0x02000001 | level, false, static_cast<std::uint32_t>(levels[r].height), {}});
        properties.push_back(
            {0x02000002 | level, true, 0, ColourBlob(spec, r + 1 == levels.size())});
    }
    if (shared) properties.push_back({0x03010001, true, 0, tables});
    // The last property so far: the shared tables if there are some, otherwise the colour blob of
    // the highest level. The aliases below all name this one value.
    const int tablesAt = static_cast<int>(properties.size()) - 1;
    for (int i = 0; i < spec.tableAliases; ++i)
        properties.push_back({0x04000000u + static_cast<std::uint32_t>(i), true, 0, {}, tablesAt});
    if (spec.widthTwice) properties.push_back(properties[1]);

    gsf_init();
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    unsigned char rootClass[16];
    std::memcpy(rootClass, kRootClass, sizeof rootClass);
    if (spec.foreignClass) rootClass[0] ^= 0xFF;
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootClass);
    GsfOutfile* store = GSF_OUTFILE(gsf_outfile_new_child(root, "Data Object Store 000001", TRUE));
    // The name starts with the byte 5; an octal escape takes three digits at most, so the text
    // after it is not swallowed.
    WriteStream(store, "\005Image Contents", PropertySetStream(properties));
    for (std::size_t r = 0; r < levels.size(); ++r) {
        const bool highest = r + 1 == levels.size();
        // The property set written above still lists this level, so the file promises a resolution
        // it does not hold.
        if (highest && spec.omitHighest) break;
        char name[32];
        std::snprintf(name, sizeof name, "Resolution %04zu", r);
        GsfOutfile* res = GSF_OUTFILE(gsf_outfile_new_child(store, name, TRUE));
        const auto [header, data] = SubimageStreams(spec, levels[r], tables, highest);
        WriteStream(res, "Subimage 0000 Header", header);
        WriteStream(res, "Subimage 0000 Data", data);
        // Children are closed before their parent: streams, resolution, store, then root. Closing
        // the root completes the compound file, so the sink is read after that.
        gsf_output_close(GSF_OUTPUT(res));
        g_object_unref(res);
    }
    gsf_output_close(GSF_OUTPUT(store));
    g_object_unref(store);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    // The bytes belong to the sink, so they are copied before it is released.
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    std::string out(reinterpret_cast<const char*>(bytes),
                    static_cast<std::size_t>(gsf_output_size(sink)));
    g_object_unref(sink);
    return out;
}

}  // namespace test::fpx
