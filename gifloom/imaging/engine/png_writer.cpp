// Writing a picture as a PNG file, as a palette wherever its colours allow.
#include "gifloom/imaging/engine/png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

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

// A byte buffer whose growth leaves the new bytes as they are: every byte is written before
// it is read, so zeroing them first would only cost time.
template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    Uninitialised(const Uninitialised<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<std::uint8_t, Uninitialised<std::uint8_t>>;

// What a thread keeps between pictures: the filtered rows and the file.
struct Scratch {
    Bytes rows;
    Bytes file;
};

// A thread keeps no more than this between pictures, so that one huge picture does not
// hold its memory for the rest of the thread's life.
constexpr std::size_t kKeptBytes = 16u << 20;

void Trim(Bytes& bytes) {
    if (bytes.capacity() > kKeptBytes) Bytes().swap(bytes);
}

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
std::optional<Palette> IndexColours(const PngPixels& pixels, int step, Bytes& rows) {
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
        for (std::size_t x = 0; x < width; ++x, in += step) {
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
void PackRows(Bytes& rows, int width, int height, int depth) {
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
void FilterDirect(const PngPixels& pixels, int step, Bytes& rows) {
    const int channels = pixels.channels;
    const std::size_t stride = static_cast<std::size_t>(pixels.width) * step;
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * channels;
    rows.resize((rowBytes + 1) * static_cast<std::size_t>(pixels.height));
    const std::vector<std::uint8_t> zeros(step == channels ? rowBytes : 0, 0);
    std::uint8_t* out = rows.data();
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = pixels.samples + stride * static_cast<std::size_t>(y);
        const std::uint8_t* prior = y > 0 ? row - stride : nullptr;
        *out++ = kFilterPaeth;
        if (step == channels) {
            FilterRowPaeth(row, prior ? prior : zeros.data(), rowBytes,
                           static_cast<std::size_t>(channels), out);
            out += rowBytes;
            continue;
        }
        // Samples spaced wider than the pixel (RGB read out of RGBA) are gathered as filtered.
        for (std::size_t at = 0; at < stride; at += static_cast<std::size_t>(step)) {
            for (int c = 0; c < channels; ++c) {
                const std::size_t i = at + static_cast<std::size_t>(c);
                const int left = at > 0 ? row[i - step] : 0;
                const int up = prior ? prior[i] : 0;
                const int upLeft = prior && at > 0 ? prior[i - step] : 0;
                *out++ = static_cast<std::uint8_t>(row[i] - Paeth(left, up, upLeft));
            }
        }
    }
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

libdeflate_compressor& CompressorFor(int level) {
    // A compressor is costly to set up and not to be shared between threads.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 13> kept;
    auto& compressor = kept[static_cast<std::size_t>(level)];
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    return *compressor;
}

class ChunkWriter {
public:
    explicit ChunkWriter(Bytes& file) : file_(file) {}

    void Add(std::string_view type, const std::uint8_t* data, std::size_t size) {
        const std::size_t start = Open(type);
        if (size > 0) file_.insert(file_.end(), data, data + size);
        Close(start);
    }
    void Add(std::string_view type, const std::vector<std::uint8_t>& data) {
        Add(type, data.data(), data.size());
    }
    // A chunk of data deflated at level, compressed straight into its place in the file.
    void AddDeflated(std::string_view type, const Bytes& data, int level) {
        libdeflate_compressor& compressor = CompressorFor(level);
        const std::size_t start = Open(type);
        const std::size_t bound = libdeflate_zlib_compress_bound(&compressor, data.size());
        file_.resize(start + 4 + bound);
        const std::size_t size = libdeflate_zlib_compress(&compressor, data.data(), data.size(),
                                                          file_.data() + start + 4, bound);
        file_.resize(start + 4 + size);
        Close(start);
    }

private:
    // Puts the chunk's length (0 until known) and type; returns where the type starts.
    std::size_t Open(std::string_view type) {
        PutU32(0);
        const std::size_t start = file_.size();
        file_.insert(file_.end(), type.begin(), type.end());
        return start;
    }
    void Close(std::size_t start) {
        const std::size_t size = file_.size() - start - 4;
        for (int i = 0, shift = 24; shift >= 0; ++i, shift -= 8)
            file_[start - 4 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(size >> shift);
        PutU32(libdeflate_crc32(0, file_.data() + start, file_.size() - start));
    }
    void PutU32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    Bytes& file_;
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

void Encode(const PngPixels& pixels, Scratch& scratch) {
    const int step = pixels.step == 0 ? pixels.channels : pixels.step;
    if (pixels.width < 1 || pixels.height < 1 || pixels.samples == nullptr)
        throw std::invalid_argument("a PNG picture needs at least one pixel");
    if (pixels.channels != 3 && pixels.channels != 4)
        throw std::invalid_argument("a PNG picture is written from RGB or RGBA samples");
    if (step < pixels.channels)
        throw std::invalid_argument("a PNG picture's pixels cannot overlap");

    Bytes& file = scratch.file;
    file.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    ChunkWriter chunks(file);
    if (const std::optional<Palette> palette = IndexColours(pixels, step, scratch.rows)) {
        const int depth = BitDepthFor(palette->colours.size());
        if (depth < 8) PackRows(scratch.rows, pixels.width, pixels.height, depth);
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
        chunks.AddDeflated("IDAT", scratch.rows, kPaletteLevel);
    } else {
        FilterDirect(pixels, step, scratch.rows);
        chunks.Add("IHDR",
                   Header(pixels, 8, pixels.channels == 4 ? kColourTypeRgba : kColourTypeRgb));
        chunks.AddDeflated("IDAT", scratch.rows, kDirectLevel);
    }
    chunks.Add("IEND", nullptr, 0);
}

}  // namespace

void EncodePng(const PngPixels& pixels,
               const std::function<void(std::span<const std::uint8_t> file)>& use) {
    thread_local Scratch scratch;
    // What one huge picture needed is not held for the rest of the thread's life.
    struct Trimmed {
        Scratch& scratch;
        ~Trimmed() {
            Trim(scratch.rows);
            Trim(scratch.file);
        }
    } trimmed{scratch};
    Encode(pixels, scratch);
    use(scratch.file);
}

std::vector<std::uint8_t> EncodePng(const PngPixels& pixels) {
    std::vector<std::uint8_t> file;
    EncodePng(pixels, [&file](std::span<const std::uint8_t> bytes) {
        file.assign(bytes.begin(), bytes.end());
    });
    return file;
}

}  // namespace imaging
