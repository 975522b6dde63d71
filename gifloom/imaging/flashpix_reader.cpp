// FlashPix pictures: the highest-resolution subimage as a lazy libvips image, read tile
// by tile from the structured storage file.
#include "gifloom/imaging/flashpix_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gsf/gsf.h>

#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/flashpix_tiles.h"
#include "gifloom/imaging/picture_file.h"
#include "gifloom/imaging/property_set.h"

namespace imaging {
namespace {

using namespace fpx;

// The root storage's class id of a FlashPix picture, as stored.
constexpr guint8 kFlashPixClass[16] = {0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                       0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
// The values are character literals because a plain 0xD0 in braces would be a narrowing error
// where char is signed. IsFlashPixFile compares these eight bytes itself, before libgsf is asked
// to parse anything.
constexpr char kStorageSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                       '\xA1', '\xB1', '\x1A', '\xE1'};
constexpr char kStore[] = "Data Object Store 000001";
// Subimage streams start with a header of this size; offsets within them count after it.
constexpr std::size_t kStreamHeader = 28;
// Nine 32-bit words, 9 * 4 = 36 bytes: the fields 0 to 8 that ReadSubimage addresses. The tile
// table is not part of them; fields 7 and 8 tell where it starts and how long its entries are.
constexpr std::size_t kSubimageHeader = 36;
// Resolutions therefore run from 0 to 31 at most, which fits both the eight bits they get in a
// property id and the four digits that ResolutionName writes.
constexpr int kMaxResolutions = 32;

// Property ids of the image contents; per-resolution ones carry the resolution in bits
// 16 to 23, JPEG tables their index there.
constexpr std::uint32_t kResolutionCount = 0x01000000;
constexpr std::uint32_t kHighestWidth = 0x01000002;
constexpr std::uint32_t kHighestHeight = 0x01000003;
constexpr std::uint32_t kSubimageColour = 0x02000002;
// With table index 5 the id becomes 0x03000001 | 5 << 16 = 0x03050001. ReadContents tries the
// indices 1 to 255 this way.
constexpr std::uint32_t kJpegTable = 0x03000001;

// A fault of the file, worded for "... (reason)"; the entry points add the path.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The file is no FlashPix picture at all.
struct NotFlashPix : Fault {
    using Fault::Fault;
};

// Lets unique_ptr own one GObject reference: letting go of the pointer drops that reference
// instead of calling delete.
struct Unref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
using InputPtr = std::unique_ptr<GsfInput, Unref>;

// Where the bytes come from: the file at path, or bytes held in memory.
struct Origin {
    std::string path;  // for messages, and the file to open when bytes is empty
    std::shared_ptr<const std::string> bytes;
};

// An opened structured storage file whose root carries the FlashPix class id; a constructed
// Container has passed both checks. It keeps no copy of the Origin, so bytes held in memory must
// outlive it.
class Container {
public:
    explicit Container(const Origin& origin) {
        static std::once_flag once;
        // The setup is global to the process, and containers are also built on the threads that
        // compute an image, so it must run once however many of them arrive together.
        std::call_once(once, [] {
            gsf_init();
            // A damaged file reaches the caller as an error; libgsf's own complaints
            // about it would only repeat that on stderr.
            for (const char* domain : {"libgsf:msole", "libgsf"})
                g_log_set_handler(
                    domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                    [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        });
        // Used for both open calls. The text in it is dropped because the Fault below carries the
        // message, and clearing also sets the pointer back to null, as the second call needs.
        GError* error = nullptr;
        // The pointer decides, not the content: an empty string in memory still counts as memory
        // and is never taken for a path. FALSE leaves the bytes owned by the Origin, so libgsf
        // does not free them.
        if (origin.bytes)
            file_.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(origin.bytes->data()),
                                             static_cast<gsf_off_t>(origin.bytes->size()), FALSE));
        else
            file_.reset(gsf_input_stdio_new(origin.path.c_str(), &error));
        g_clear_error(&error);
        if (!file_) throw Fault("the file cannot be opened");
        root_.reset(reinterpret_cast<GsfInput*>(gsf_infile_msole_new(file_.get(), &error)));
        g_clear_error(&error);
        if (!root_) throw NotFlashPix("it is no structured storage file");
        guint8 id[16];
        if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root_.get()), id) ||
            std::memcmp(id, kFlashPixClass, sizeof id) != 0)
            throw NotFlashPix("its contents are not a FlashPix picture");
    }

    // The stream at the end of names, or empty when any part is missing.
    InputPtr Stream(std::initializer_list<std::string> names) const {
        // Walks down one name at a time, with parent borrowed from root_ or node. The old node is
        // released only after its child has been fetched from it. A plain stream in the middle of
        // the names ends the walk as missing, and so does an unknown name.
        InputPtr node;
        GsfInput* parent = root_.get();
        for (const std::string& name : names) {
            if (!GSF_IS_INFILE(parent)) return nullptr;
            node.reset(gsf_infile_child_by_name(GSF_INFILE(parent), name.c_str()));
            if (!node) return nullptr;
            parent = node.get();
        }
        return node;
    }

    // The whole stream; a stream cannot hold more than the file, so a forged length
    // fails before any memory is asked for.
    std::string ReadAll(GsfInput* stream, const std::string& what) const {
        // Reading begins at the stream's current position, so pass a stream that has just been
        // opened. An empty stream gives an empty string without a read.
        const gsf_off_t size = gsf_input_size(stream);
        if (size < 0 || size > gsf_input_size(file_.get()))
            throw Fault("the " + what + " is damaged");
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (size > 0 && !gsf_input_read(stream, static_cast<std::size_t>(size),
                                        reinterpret_cast<guint8*>(bytes.data())))
            throw Fault("the " + what + " is cut short");
        return bytes;
    }

private:
    InputPtr file_;
    InputPtr root_;
};

// The number is padded to four digits: resolution 3 gives "Resolution 0003", the storage that
// holds that subimage's header and data streams.
std::string ResolutionName(int resolution) {
    char name[32];
    std::snprintf(name, sizeof name, "Resolution %04d", resolution);
    return name;
}

// Reads a little-endian word: the bytes 40 01 00 00 give 0x140 = 320. Testing at against the size
// first keeps the subtraction from wrapping round, and the last byte is widened before its shift
// because a value of 0x80 or more would not fit a signed int.
std::uint32_t U32(const std::string& s, std::size_t at) {
    if (at > s.size() || s.size() - at < 4) throw Fault("a subimage header is cut short");
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Channel codes: colour space in the high word, the channel's index in the low word
// (0x7FFE for opacity), 0x8000 when it was multiplied by opacity, the top bit for
// uncalibrated colour, which is shown as calibrated.
ChannelLayout LayoutFrom(const std::string& colour) {
    // The channel count stands at byte 4 and one code of four bytes per channel follows from byte
    // 8. A blob too short for its count fails in U32.
    const std::uint32_t channels = U32(colour, 4);
    if (channels < 1 || channels > 4) throw Fault("the subimage has no usable channels");
    ChannelLayout layout;
    layout.channels = static_cast<int>(channels);
    // The first channel sets the colour space for the whole subimage; the loop below refuses a
    // channel that names another one.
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
            throw Fault("its colour space " + std::to_string(first >> 16) + " is not supported");
    }
    const int colours = layout.space == ColourSpace::kMonochrome ? 1 : 3;
    // An opacity channel is inferred from the count alone: 2 for monochrome, 4 for the colour
    // spaces of three channels. Monochrome with 3 channels is neither 1 nor 2 and is refused.
    layout.opacity = layout.channels == colours + 1;
    if (layout.channels != colours && !layout.opacity)
        throw Fault("its channels do not fit its colour space");
    for (int c = 0; c < layout.channels; ++c) {
        // A code of 0x80038001 loses its top bit and becomes 0x00038001: space 3, index 1,
        // multiplied by opacity. The channels must stand in the order 0, 1, 2 with opacity last,
        // and one marked colour channel is enough to make the whole layout premultiplied.
        const std::uint32_t code = U32(colour, 8 + 4 * static_cast<std::size_t>(c)) & 0x7FFFFFFF;
        const std::uint32_t index = code & 0x7FFF;
        const bool isOpacity = layout.opacity && c == layout.channels - 1;
        if ((code >> 16) != (first >> 16) ||
            index != (isOpacity ? 0x7FFEu : static_cast<std::uint32_t>(c)))
            throw Fault("its channels are not supported");
        if (!isOpacity && (code & 0x8000)) layout.premultiplied = true;
    }
    return layout;
}

// Once ReadSubimage returns, tiles holds across * down entries whose byte ranges lie within the
// data stream, which TileReader::Tile relies on when it indexes, allocates and seeks.
struct Subimage {
    int resolution = 0;
    int width = 0;
    int height = 0;
    int across = 0;  // tiles
    int down = 0;
    ChannelLayout layout;
    std::vector<TileEntry> tiles;  // row by row
};

// The pixels of a tile that belong to the picture, along one axis. A width of 150 gives 64, 64 and
// 150 - 128 = 22 for the indices 0, 1 and 2; index must lie within the subimage.
int TileExtent(int size, int index) {
    return std::min(kTileSide, size - index * kTileSide);
}

void ReadTileTable(const std::string& header, std::uint32_t offset, std::uint32_t entryLength,
                   gsf_off_t dataSize, Subimage& sub) {
    const std::uint64_t count = static_cast<std::uint64_t>(sub.across) * sub.down;
    const std::uint64_t start = kStreamHeader + static_cast<std::uint64_t>(offset);
    // The table must fit in the header before anything is reserved for it, so a forged count
    // cannot ask for more memory than the file's size accounts for. With offset 36 and entries of
    // 16 bytes, six tiles start at byte 64 and need a header of 160 bytes. The test of start comes
    // first because the subtraction would wrap otherwise.
    if (entryLength < 16 || entryLength > 4096 || start > header.size() ||
        (header.size() - start) / entryLength < count)
        throw Fault("the tile table of subimage " + std::to_string(sub.resolution) +
                    " is cut short");
    sub.tiles.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entries are entryLength apart, but just their first 16 bytes are read; anything longer
        // is stepped over.
        const std::size_t at = start + i * entryLength;
        const TileEntry entry{U32(header, at), U32(header, at + 4), U32(header, at + 8),
                              U32(header, at + 12)};
        const int w = TileExtent(sub.width, static_cast<int>(i % sub.across));
        const int h = TileExtent(sub.height, static_cast<int>(i / sub.across));
        // Added in 64 bits, since two 32-bit values could wrap to a small sum and pass. The range
        // is checked for single-colour tiles too, although their bytes are never read.
        if (static_cast<std::uint64_t>(entry.offset) + entry.size >
            static_cast<std::uint64_t>(dataSize))
            throw Fault("tile " + std::to_string(i) + " lies beyond the picture data");
        if (entry.compression > kJpeg)
            throw Fault("tile " + std::to_string(i) + " uses compression " +
                        std::to_string(entry.compression) + ", which is not supported");
        // Only an uncompressed tile's length follows from its channels and its extent at the
        // picture's edge, so other kinds are left for DecodeTile to judge.
        if (entry.compression == kUncompressed &&
            !IsUncompressedTileSize(entry.size, sub.layout.channels, w, h))
            throw Fault("tile " + std::to_string(i) + " has the wrong size");
        sub.tiles.push_back(entry);
    }
}

Subimage ReadSubimage(const Container& file, const PropertySet& contents, int resolution) {
    Subimage sub;
    sub.resolution = resolution;
    const std::string missing = "subimage " + std::to_string(resolution) + " is missing";
    const auto colour =
        contents.Blob(kSubimageColour | static_cast<std::uint32_t>(resolution) << 16);
    if (!colour) throw Fault(missing);
    sub.layout = LayoutFrom(*colour);
    const InputPtr headerStream =
        file.Stream({kStore, ResolutionName(resolution), "Subimage 0000 Header"});
    const InputPtr data = file.Stream({kStore, ResolutionName(resolution), "Subimage 0000 Data"});
    if (!headerStream || !data) throw Fault(missing);
    const std::string header = file.ReadAll(headerStream.get(), "subimage header");
    // Field i is the i-th word after the stream header, so field(1) is read at byte 32. U32 would
    // catch a short header by itself; the test below gives a message that names the subimage.
    const auto field = [&](int i) { return U32(header, kStreamHeader + 4 * i); };
    if (header.size() < kStreamHeader + kSubimageHeader)
        throw Fault("the header of subimage " + std::to_string(resolution) + " is cut short");
    const std::uint32_t width = field(1), height = field(2), count = field(3);
    // The limits on each side come before the conversion to int and the rounding up to tiles, and
    // the product is formed in 64 bits: 2^20 * 2^20 would not fit in 32.
    if (width < 1 || height < 1 || width > 1u << 20 || height > 1u << 20 ||
        static_cast<long long>(width) * height > kMaxPixels)
        throw Fault("subimage " + std::to_string(resolution) + " has an impossible size");
    sub.width = static_cast<int>(width);
    sub.height = static_cast<int>(height);
    // Rounded up, so that a partly filled last tile counts: a width of 130 gives (130 + 63) / 64 =
    // 3 tiles.
    sub.across = (sub.width + kTileSide - 1) / kTileSide;
    sub.down = (sub.height + kTileSide - 1) / kTileSide;
    if (field(4) != kTileSide || field(5) != kTileSide)
        throw Fault("its tiles are not 64 x 64 pixels");
    if (field(6) != static_cast<std::uint32_t>(sub.layout.channels))
        throw Fault("its channel count does not match its colour space");
    if (count != static_cast<std::uint64_t>(sub.across) * sub.down)
        throw Fault("the tile count of subimage " + std::to_string(resolution) +
                    " does not match its size");
    // Tile offsets count after the stream header, so the room for them is smaller by its size. A
    // stream shorter than that gives a negative number, which is raised to 0 in the call below
    // because ReadTileTable compares unsigned values.
    const gsf_off_t dataSize = gsf_input_size(data.get()) - static_cast<gsf_off_t>(kStreamHeader);
    ReadTileTable(header, field(7), field(8), std::max<gsf_off_t>(dataSize, 0), sub);
    return sub;
}

// An opened picture: its image contents and the resolution count they name.
struct Contents {
    PropertySet properties;
    JpegTables tables;
    int resolutions = 0;
    int width = 0;
    int height = 0;
};

Contents ReadContents(const Container& file) {
    const InputPtr stream = file.Stream({kStore, "\005Image Contents"});
    if (!stream) throw Fault("its image contents are missing");
    Contents contents;
    // A parser error is turned into a Fault so that Guarded can add the path and the rest of the
    // sentence.
    try {
        contents.properties = PropertySet::Parse(file.ReadAll(stream.get(), "image contents"));
    } catch (const ImagingError& e) {
        throw Fault("its image contents are damaged: " + e.UserText());
    }
    const auto count = contents.properties.Integer(kResolutionCount);
    const auto width = contents.properties.Integer(kHighestWidth);
    const auto height = contents.properties.Integer(kHighestHeight);
    if (!count || !width || !height) throw Fault("its image contents lack the picture size");
    if (*count < 1 || *count > kMaxResolutions)
        throw Fault("its image contents name " + std::to_string(*count) + " resolutions");
    // Each side is held to kMaxPixels before the two are multiplied, which bounds the product as
    // well.
    if (*width < 1 || *height < 1 || *width > kMaxPixels || *height > kMaxPixels ||
        *width * *height > kMaxPixels)
        throw Fault("its size " + std::to_string(*width) + " x " + std::to_string(*height) +
                    " is too large or impossible");
    contents.resolutions = static_cast<int>(*count);
    contents.width = static_cast<int>(*width);
    contents.height = static_cast<int>(*height);
    // Absent indices are simply skipped. A tile that needs a missing table is noticed at decoding,
    // not here.
    for (std::uint32_t i = 1; i < 256; ++i)
        if (auto table = contents.properties.Blob(kJpegTable | i << 16))
            contents.tables[static_cast<int>(i)] = std::move(*table);
    return contents;
}

// Resolutions count upwards in size, so 5 of them make number 4 the largest. Its own header must
// agree with the size in the image contents; otherwise a smaller picture would pass for the full
// one.
Subimage Highest(const Container& file, const Contents& contents) {
    const Subimage sub = ReadSubimage(file, contents.properties, contents.resolutions - 1);
    if (sub.width != contents.width || sub.height != contents.height)
        throw Fault("its highest-resolution subimage is missing");
    return sub;
}

// Everything a region source needs; shared by the threads that compute the image.
struct Source {
    // Held by value, so the image depends on nothing of the function that opened it. It is not
    // changed once the readers have started, and so they share it without a lock.
    Origin origin;
    Subimage sub;
    JpegTables tables;
};

// One thread's open file: each thread reads through its own, so none waits for another,
// and the file is open only while the picture is being computed.
struct TileReader {
    TileReader(const Source& source)
        : source(source),
          file(source.origin),
          data(file.Stream({kStore, ResolutionName(source.sub.resolution), "Subimage 0000 Data"})) {
        // Thrown on the thread that computes the image, long after the opening function returned:
        // a file moved or replaced since then shows up here.
        if (!data) throw Fault("subimage " + std::to_string(source.sub.resolution) + " is missing");
    }

    std::vector<std::uint8_t> Tile(int column, int row) {
        const Subimage& sub = source.sub;
        // Tiles are stored row by row: with 3 across, column 2 of row 1 is tile 1 * 3 + 2 = 5.
        const std::size_t index = static_cast<std::size_t>(row) * sub.across + column;
        const TileEntry& entry = sub.tiles[index];
        // A single-colour tile has its colour in the table entry, so no bytes are read and
        // DecodeTile gets an empty string.
        std::string bytes(entry.compression == kSingleColour ? 0 : entry.size, '\0');
        // The two calls report failure in opposite ways: gsf_input_seek returns true,
        // gsf_input_read returns null.
        if (!bytes.empty() &&
            (gsf_input_seek(data.get(), static_cast<gsf_off_t>(kStreamHeader + entry.offset),
                            G_SEEK_SET) ||
             !gsf_input_read(data.get(), entry.size, reinterpret_cast<guint8*>(bytes.data()))))
            throw Fault("tile " + std::to_string(index) + " is cut short");
        try {
            return DecodeTile(entry, bytes, sub.layout, TileExtent(sub.width, column),
                              TileExtent(sub.height, row), source.tables);
        } catch (const ImagingError& e) {
            throw Fault("tile " + std::to_string(index) + ": " + e.UserText());
        }
    }

    const Source& source;
    // Declared before data, which is opened from it: members are built in this order and destroyed
    // in reverse, so the stream is let go before its container.
    Container file;
    InputPtr data;
};

// Called by libvips for each thread's sequence. An exception must not pass through its C code, so
// a failure becomes an error message and a null return.
void* StartReader(VipsImage*, void* a, void*) {
    try {
        return new TileReader(*static_cast<const Source*>(a));
    } catch (const std::exception& e) {
        vips_error("FlashPix", "%s", e.what());
        return nullptr;
    }
}

int FillRegion(VipsRegion* out, void* seq, void*, void*, gboolean*) {
    auto* reader = static_cast<TileReader*>(seq);
    const VipsRect& r = out->valid;
    const int bands = reader->source.sub.layout.channels;
    try {
        // Visits the tiles that touch the region and copies the overlap of each. For left 100 and
        // width 50 these are columns 1 and 2, giving the pixels 100 to 127 and 128 to 149.
        for (int row = r.top / kTileSide; row * kTileSide < r.top + r.height; ++row) {
            for (int column = r.left / kTileSide; column * kTileSide < r.left + r.width; ++column) {
                const std::vector<std::uint8_t> tile = reader->Tile(column, row);
                const int x0 = std::max(r.left, column * kTileSide);
                const int x1 = std::min(r.left + r.width, (column + 1) * kTileSide);
                const int y0 = std::max(r.top, row * kTileSide);
                const int y1 = std::min(r.top + r.height, (row + 1) * kTileSide);
                for (int y = y0; y < y1; ++y) {
                    // The offset in the decoded tile, whose rows are 64 pixels apart even at the
                    // picture's edge. For x0 = 100 and y = 70 in column 1, row 1, with 3 bands, it
                    // is (6 * 64 + 36) * 3 = 1260.
                    const std::size_t from =
                        (static_cast<std::size_t>(y - row * kTileSide) * kTileSide +
                         (x0 - column * kTileSide)) *
                        bands;
                    std::memcpy(VIPS_REGION_ADDR(out, x0, y), tile.data() + from,
                                static_cast<std::size_t>(x1 - x0) * bands);
                }
            }
        }
    } catch (const std::exception& e) {
        vips_error("FlashPix", "%s", e.what());
        return -1;
    }
    return 0;
}

// Ends what StartReader began and closes that thread's file.
int StopReader(void* seq, void*, void*) {
    delete static_cast<TileReader*>(seq);
    return 0;
}

vips::VImage LazyImage(Origin origin, Subimage sub, JpegTables tables) {
    // A reference into sub, so its uses must come before sub is moved into the Source.
    const ChannelLayout& layout = sub.layout;
    VipsImage* image = vips_image_new();
    vips_image_init_fields(image, sub.width, sub.height, layout.channels, VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE,
                           layout.space == ColourSpace::kMonochrome ? VIPS_INTERPRETATION_B_W
                                                                    : VIPS_INTERPRETATION_sRGB,
                           1.0, 1.0);
    // Areas of whole 64 x 64 tiles suit the source best.
    if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_SMALLTILE, nullptr)) {
        g_object_unref(image);
        throw Fault("the picture library refused the picture");
    }
    // The image owns the Source from the next statement on and deletes it when it is itself freed.
    // Attaching it before generation starts means that the unref on failure releases both.
    auto* source = new Source{std::move(origin), std::move(sub), std::move(tables)};
    g_object_set_data_full(G_OBJECT(image), "gifloom-flashpix-source", source,
                           [](gpointer p) { delete static_cast<Source*>(p); });
    if (vips_image_generate(image, StartReader, FillRegion, StopReader, source, nullptr)) {
        g_object_unref(image);
        // The Fault carries the report, so the text must not stay in libvips' error buffer and
        // turn up with a later, unrelated error.
        vips_error_clear();
        throw Fault("the picture library refused the picture");
    }
    vips_image_set_string(image, "vips-loader", kFlashPixLoader);
    // VImage takes over the reference that vips_image_new gave, so there is no unref on this path.
    return vips::VImage(image);
}

// Runs read with path's file, turning its faults into ImagingError naming path.
template <class Read>
auto Guarded(const std::string& path, Read read) {
    // NotFlashPix is itself a Fault and must be caught first to get its own wording. Other
    // exceptions pass through unchanged. Faults met later, while pixels are computed, do not come
    // this way but through vips_error.
    try {
        return read();
    } catch (const NotFlashPix& e) {
        throw ImagingError("\"" + path + "\" is not a FlashPix file (" + e.what() + ").");
    } catch (const Fault& e) {
        throw ImagingError("The FlashPix picture \"" + path + "\" cannot be read: " + e.what() +
                           ".");
    }
}

}  // namespace

bool IsFlashPixFile(const std::string& path) {
    // Most pictures are no structured storage at all: their first bytes tell so.
    char head[8] = {};
    // A file that cannot be opened, or holds fewer than eight bytes, is answered with false rather
    // than an error.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        if (got != sizeof head || std::memcmp(head, kStorageSignature, sizeof head) != 0)
            return false;
    } else {
        return false;
    }
    try {
        // Built only for the checks in its constructor; the picture's contents and tiles are not
        // looked at, so a damaged FlashPix picture still counts as one.
        Container file(Origin{path, nullptr});
        return true;
    } catch (const Fault&) {
        return false;
    }
}

// Reads the contents and the tile table now but decodes no tile. The container here closes on
// return and the readers open path again, so the file must stay in place until the image has been
// computed.
vips::VImage OpenFlashPix(const std::string& path) {
    return Guarded(path, [&] {
        const Origin origin{path, nullptr};
        const Container file(origin);
        const Contents contents = ReadContents(file);
        return LazyImage(origin, Highest(file, contents), contents.tables);
    });
}

vips::VImage OpenFlashPixAtLeast(const std::string& path, int width, int height) {
    return Guarded(path, [&] {
        const Origin origin{path, nullptr};
        const Container file(origin);
        const Contents contents = ReadContents(file);
        // Goes from the smallest resolution upwards and takes the first that covers both sides: of
        // widths 100, 200, 400 and 800, a request for 150 gets 200 if its height suffices. The
        // largest is left to Highest, so its faults reach the caller; it is returned even when
        // smaller than asked.
        for (int r = 0; r + 1 < contents.resolutions; ++r) {
            try {
                Subimage sub = ReadSubimage(file, contents.properties, r);
                if (sub.width >= width && sub.height >= height)
                    return LazyImage(origin, std::move(sub), contents.tables);
            } catch (const Fault&) {
                // A damaged smaller subimage is passed over for the next larger one.
            }
        }
        return LazyImage(origin, Highest(file, contents), contents.tables);
    });
}

// Decodes each tile of the highest resolution on the calling thread and drops the pixels: the
// outcome is a normal return or an ImagingError. The input is copied first, so data need only last
// for the call.
void DecodeFlashPix(const void* data, std::size_t size) {
    Guarded("(memory)", [&] {
        const Origin origin{
            "(memory)", std::make_shared<const std::string>(static_cast<const char*>(data), size)};
        const Container file(origin);
        const Contents contents = ReadContents(file);
        // Must be declared before the reader, which keeps a reference to it.
        const Source source{origin, Highest(file, contents), contents.tables};
        TileReader reader(source);
        for (int row = 0; row < source.sub.down; ++row)
            for (int column = 0; column < source.sub.across; ++column) reader.Tile(column, row);
        return 0;
    });
}

}  // namespace imaging
