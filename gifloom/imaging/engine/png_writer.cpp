// Writing a picture as a PNG file, as a palette wherever its colours allow.
#include "gifloom/imaging/engine/png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace imaging {
namespace {

// A page of at most 256 colours is a third (a quarter with alpha) of the data to compress
// as indices, so a stronger level than an RGB page could afford still costs less time. On
// photographs after the Paeth filter, levels above 1 save 1-3% of the bytes for 20-100% more
// time.
constexpr int kPaletteLevel = 6;
constexpr int kDirectLevel = 1;

constexpr int kColourTypeRgb = 2;
constexpr int kColourTypePalette = 3;
constexpr int kColourTypeRgba = 6;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterPaeth = 4;

struct Palette {
    std::vector<std::uint32_t> colours;  // packed as in PackedColour, in order of first use
    bool translucent = false;            // some entry's alpha is below 255
};

std::uint32_t PackedColour(const std::uint8_t* pixel, int channels) {
    std::uint32_t colour = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
    return colour | (static_cast<std::uint32_t>(channels == 4 ? pixel[3] : 255) << 24);
}

// Colours to indices: open addressing in a table four times the largest palette, so that a
// look-up rarely probes twice.
class ColourIndex {
public:
    // The colour's index; -1 once a 257th colour would be needed.
    int Find(std::uint32_t colour, Palette& palette) {
        std::size_t slot = (colour * 0x9E3779B1u) >> (32 - kBits);
        while (entries_[slot] != 0) {
            if (keys_[slot] == colour) return entries_[slot] - 1;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (palette.colours.size() == 256) return -1;
        palette.colours.push_back(colour);
        keys_[slot] = colour;
        entries_[slot] = static_cast<std::uint16_t>(palette.colours.size());
        return entries_[slot] - 1;
    }

private:
    static constexpr int kBits = 10;
    static constexpr std::size_t kSlots = std::size_t{1} << kBits;
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<std::uint16_t, kSlots> entries_{};  // index + 1; 0 for a free slot
};

// Fills rows (one filter byte, then one index byte per pixel, for each row) and the palette;
// nothing when more than 256 colours occur.
std::optional<Palette> IndexColours(const PngPixels& pixels, std::vector<std::uint8_t>& rows) {
    Palette palette;
    auto index = std::make_unique<ColourIndex>();
    const std::size_t width = static_cast<std::size_t>(pixels.width);
    rows.resize((width + 1) * static_cast<std::size_t>(pixels.height));
    const std::uint8_t* in = pixels.samples;
    std::uint8_t* out = rows.data();
    // Runs of one colour are common in drawn pictures: the last one found is tried first.
    std::uint32_t lastColour = ~PackedColour(in, pixels.channels);
    int lastIndex = 0;
    for (int y = 0; y < pixels.height; ++y) {
        *out++ = kFilterNone;
        for (std::size_t x = 0; x < width; ++x, in += pixels.channels) {
            const std::uint32_t colour = PackedColour(in, pixels.channels);
            if (colour != lastColour) {
                lastIndex = index->Find(colour, palette);
                if (lastIndex < 0) return std::nullopt;
                lastColour = colour;
            }
            *out++ = static_cast<std::uint8_t>(lastIndex);
        }
    }
    for (const std::uint32_t colour : palette.colours)
        palette.translucent = palette.translucent || (colour >> 24) != 255;
    return palette;
}

int BitDepthFor(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// Packs each row's index bytes to depth bits each, in place, leftmost pixel in the high
// bits; rows shrink to their packed length.
void PackRows(std::vector<std::uint8_t>& rows, int width, int height, int depth) {
    const std::size_t unpacked = static_cast<std::size_t>(width) + 1;
    const std::size_t packed = (static_cast<std::size_t>(width) * depth + 7) / 8 + 1;
    const int perByte = 8 / depth;
    std::uint8_t* out = rows.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rows.data() + unpacked * static_cast<std::size_t>(y);
        *out++ = in[0];
        for (int x = 0; x < width; x += perByte) {
            std::uint8_t byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const std::uint8_t value = x + k < width ? in[1 + x + k] : 0;
                byte = static_cast<std::uint8_t>(byte | value << (8 - depth * (k + 1)));
            }
            *out++ = byte;
        }
    }
    rows.resize(packed * static_cast<std::size_t>(height));
}

// The distances are those of the predictor's estimate (left + up - upLeft) to each
// neighbour, worked out without it; with no branch on the samples, the row loop compiles to
// conditional moves rather than mispredicted jumps on photographs.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    const int upOrUpLeft = toUp <= toUpLeft ? up : upLeft;
    return static_cast<std::uint8_t>(toLeft <= toUp && toLeft <= toUpLeft ? left : upOrUpLeft);
}

// One row through the Paeth filter; prior is the row above (zeros above the first row).
// Left of the first pixel the neighbours are zero, which makes the predictor take up.
void FilterRowPaeth(const std::uint8_t* row, const std::uint8_t* prior, std::size_t stride,
                    std::size_t bpp, std::uint8_t* out) {
    for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = bpp; i < stride; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
}

// Every row through the Paeth filter, which suits photographs best of the five.
std::vector<std::uint8_t> FilterDirect(const PngPixels& pixels) {
    const std::size_t stride = static_cast<std::size_t>(pixels.width) * pixels.channels;
    const std::vector<std::uint8_t> zeros(stride, 0);
    std::vector<std::uint8_t> rows((stride + 1) * static_cast<std::size_t>(pixels.height));
    std::uint8_t* out = rows.data();
    for (int y = 0; y < pixels.height; ++y, out += stride + 1) {
        const std::uint8_t* row = pixels.samples + stride * static_cast<std::size_t>(y);
        out[0] = kFilterPaeth;
        FilterRowPaeth(row, y > 0 ? row - stride : zeros.data(), stride,
                       static_cast<std::size_t>(pixels.channels), out + 1);
    }
    return rows;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data, int level) {
    // A compressor is costly to set up and not to be shared between threads.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 13> kept;
    auto& compressor = kept[static_cast<std::size_t>(level)];
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    out.resize(libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(),
                                        out.size()));
    return out;
}

class ChunkWriter {
public:
    explicit ChunkWriter(std::vector<std::uint8_t>& file) : file_(file) {}

    void Add(std::string_view type, const std::uint8_t* data, std::size_t size) {
        PutU32(static_cast<std::uint32_t>(size));
        const std::size_t start = file_.size();
        file_.insert(file_.end(), type.begin(), type.end());
        if (size > 0) file_.insert(file_.end(), data, data + size);
        PutU32(libdeflate_crc32(0, file_.data() + start, file_.size() - start));
    }
    void Add(std::string_view type, const std::vector<std::uint8_t>& data) {
        Add(type, data.data(), data.size());
    }

private:
    void PutU32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    std::vector<std::uint8_t>& file_;
};

std::vector<std::uint8_t> Header(const PngPixels& pixels, int depth, int colourType) {
    std::vector<std::uint8_t> header;
    for (const int value : {pixels.width, pixels.height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // Bit depth, colour type, then deflate, adaptive filtering and no interlacing.
    header.insert(header.end(), {static_cast<std::uint8_t>(depth),
                                 static_cast<std::uint8_t>(colourType), 0, 0, 0});
    return header;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PngPixels& pixels) {
    if (pixels.width < 1 || pixels.height < 1 || pixels.samples == nullptr)
        throw std::invalid_argument("a PNG picture needs at least one pixel");
    if (pixels.channels != 3 && pixels.channels != 4)
        throw std::invalid_argument("a PNG picture is written from RGB or RGBA samples");

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ChunkWriter chunks(file);
    std::vector<std::uint8_t> rows;
    if (const std::optional<Palette> palette = IndexColours(pixels, rows)) {
        const int depth = BitDepthFor(palette->colours.size());
        if (depth < 8) PackRows(rows, pixels.width, pixels.height, depth);
        std::vector<std::uint8_t> entries, alphas;
        for (const std::uint32_t colour : palette->colours) {
            entries.insert(entries.end(), {static_cast<std::uint8_t>(colour),
                                           static_cast<std::uint8_t>(colour >> 8),
                                           static_cast<std::uint8_t>(colour >> 16)});
            alphas.push_back(static_cast<std::uint8_t>(colour >> 24));
        }
        chunks.Add("IHDR", Header(pixels, depth, kColourTypePalette));
        chunks.Add("PLTE", entries);
        if (palette->translucent) chunks.Add("tRNS", alphas);
        chunks.Add("IDAT", Deflate(rows, kPaletteLevel));
    } else {
        rows = FilterDirect(pixels);
        chunks.Add("IHDR",
                   Header(pixels, 8, pixels.channels == 4 ? kColourTypeRgba : kColourTypeRgb));
        chunks.Add("IDAT", Deflate(rows, kDirectLevel));
    }
    chunks.Add("IEND", nullptr, 0);
    return file;
}

}  // namespace imaging
