// Whether a PNG's chunks and compressed image data are whole, read as libpng reads them.
#include "gifloom/imaging/engine/png_damage.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace imaging {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
constexpr int kLastFilter = 4;  // Paeth

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

struct Header {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;
};

int Channels(int colourType) {
    switch (colourType) {
        case 2:
            return 3;  // RGB
        case 4:
            return 2;  // grey and alpha
        case 6:
            return 4;  // RGBA
        default:
            return 1;  // grey, palette
    }
}

// The bytes of each row of a width x height image: its filter byte and its samples.
std::uint64_t ImageBytes(const Header& h, std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return 0;
    const std::uint64_t bits = width * Channels(h.colourType) * h.bitDepth;
    return height * (1 + (bits + 7) / 8);
}

// The passes of Adam7: where each starts and how far apart its pixels are.
struct Pass {
    int x0, y0, dx, dy;
};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Each row's size, in the order the rows come.
std::vector<std::uint64_t> RowSizes(const Header& h) {
    std::vector<std::uint64_t> rows;
    const auto add = [&](std::uint64_t width, std::uint64_t height) {
        if (width == 0) return;
        for (std::uint64_t y = 0; y < height; ++y) rows.push_back(ImageBytes(h, width, 1));
    };
    if (!h.interlaced) {
        add(h.width, h.height);
        return rows;
    }
    for (const Pass& p : kAdam7)
        add((h.width + p.dx - 1 - p.x0) / p.dx, (h.height + p.dy - 1 - p.y0) / p.dy);
    return rows;
}

bool IsCritical(std::string_view type) {
    return type[0] >= 'A' && type[0] <= 'Z';
}

}  // namespace

std::string PngDamage(const std::string& bytes) {
    if (!std::string_view(bytes).starts_with(kSignature)) return {};
    Header header;
    std::string data;  // the image data of every IDAT chunk, in turn
    std::size_t at = kSignature.size();
    bool ended = false;
    while (!ended) {
        if (bytes.size() - at < 12) return "the file ends inside its chunks";
        const std::uint32_t length = BigEndian(bytes, at);
        if (length > bytes.size() - at - 12) return "the file ends inside its chunks";
        const std::string_view type(bytes.data() + at + 4, 4);
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at + 4, length + 4);
        // libpng passes over an ancillary chunk that fails its check, and so do we.
        if (IsCritical(type) && crc != BigEndian(bytes, at + 8 + length))
            return "the checksum of its " + std::string(type) + " chunk does not match";
        const std::size_t body = at + 8;
        if (type == "IHDR" && length >= 13) {
            header.width = BigEndian(bytes, body);
            header.height = BigEndian(bytes, body + 4);
            header.bitDepth = std::uint8_t(bytes[body + 8]);
            header.colourType = std::uint8_t(bytes[body + 9]);
            header.interlaced = bytes[body + 12] != 0;
        } else if (type == "IDAT") {
            data.append(bytes, body, length);
        }
        ended = type == "IEND";
        at = body + length + 4;
    }
    const std::vector<std::uint64_t> rows = RowSizes(header);
    std::uint64_t expected = 0;
    for (const std::uint64_t row : rows) expected += row;
    std::vector<std::uint8_t> image(expected);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) return {};
    std::size_t inflated = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        inflater.get(), data.data(), data.size(), image.data(), image.size(), &inflated);
    // More data than the rows take is only warned of by libpng.
    if (result == LIBDEFLATE_BAD_DATA) return "its compressed image data is damaged";
    if (result == LIBDEFLATE_SUCCESS && inflated < expected)
        return "its image data ends before its rows do";
    std::uint64_t row = 0;
    for (const std::uint64_t size : rows) {
        if (image[row] > kLastFilter) return "a row of its image data names no filter";
        row += size;
    }
    return {};
}

}  // namespace imaging
