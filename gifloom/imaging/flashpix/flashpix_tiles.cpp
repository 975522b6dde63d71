// FlashPix tiles: decoding one 64 x 64 tile and turning its stored values into pixels.
#include "gifloom/imaging/flashpix/flashpix_tiles.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "gifloom/imaging/common/ImagingError.h"

namespace imaging::fpx {
namespace {

constexpr std::size_t kTilePixels = kTileSide * kTileSide;

std::uint8_t Clamp(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// libjpeg reports failures by calling error_exit, which must not return.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JumpOut(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are about damaged data (a tile cut short is filled with grey and only warned
// of): a damaged tile must fail like any other.
void FailOnWarning(j_common_ptr info, int level) {
    if (level < 0) JumpOut(info);
}

// Decodes a whole JPEG stream into its components as stored, without colour conversion,
// into tile (kTileSide wide). Returns an empty text on success, else libjpeg's reason.
// Plain C inside: nothing here may need a destructor across the longjmp.
std::string DecodeJpegComponents(const std::string& stream, int channels, int width, int height,
                                 std::uint8_t* tile) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOut;
    errors.manager.emit_message = FailOnWarning;
    errors.message[0] = '\0';
    JSAMPLE row[kTileSide * 4];
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return errors.message[0] ? errors.message : "unreadable JPEG data";
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(stream.data()),
                 static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    const bool fits = info.num_components == channels &&
                      static_cast<int>(info.image_width) >= width &&
                      static_cast<int>(info.image_height) >= height &&
                      info.image_width <= kTileSide && info.image_height <= kTileSide;
    if (!fits) {
        jpeg_destroy_decompress(&info);
        return "the JPEG data does not match the tile";
    }
    info.jpeg_color_space = JCS_UNKNOWN;  // the values as stored; converted by the caller
    info.out_color_space = JCS_UNKNOWN;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        std::memcpy(tile + static_cast<std::size_t>(y) * kTileSide * channels, row,
                    static_cast<std::size_t>(info.output_width) * channels);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

// The tile's own stream, with the shared tables put in after its start-of-image marker.
std::string WithTables(const std::string& bytes, int index, const JpegTables& tables) {
    if (index == 0) return bytes;
    const auto it = tables.find(index);
    if (it == tables.end())
        throw ImagingError("a JPEG tile refers to tables " + std::to_string(index) +
                           ", which the picture lacks");
    const std::string& t = it->second;
    if (t.size() < 4 || bytes.size() < 2 || t.compare(0, 2, "\xFF\xD8") != 0 ||
        bytes.compare(0, 2, "\xFF\xD8") != 0)
        throw ImagingError("a JPEG tile or its tables are damaged");
    std::size_t end = t.size();
    if (t.compare(end - 2, 2, "\xFF\xD9") == 0) end -= 2;
    return bytes.substr(0, 2) + t.substr(2, end - 2) + bytes.substr(2);
}

// JPEG's own YCbCr (full range) to RGB, for tiles stored with internal colour conversion.
// With opacity the stored colour is that of the inverted RGB.
void YcbcrToRgb(std::uint8_t* px, int channels) {
    const double y = px[0], cb = px[1] - 128.0, cr = px[2] - 128.0;
    const std::uint8_t r = Clamp(y + 1.402 * cr);
    const std::uint8_t g = Clamp(y - 0.344136 * cb - 0.714136 * cr);
    const std::uint8_t b = Clamp(y + 1.772 * cb);
    const bool inverted = channels == 4;
    px[0] = inverted ? 255 - r : r;
    px[1] = inverted ? 255 - g : g;
    px[2] = inverted ? 255 - b : b;
}

void PhotoYccToRgb(std::uint8_t* px) {
    const double l = 1.3584 * px[0];
    const double c1 = 2.2179 * (px[1] - 156.0);
    const double c2 = 1.8215 * (px[2] - 137.0);
    px[0] = Clamp(l + c2);
    px[1] = Clamp(l - 0.194 * c1 - 0.509 * c2);
    px[2] = Clamp(l + c1);
}

void ToShownPixels(std::uint8_t* tile, const ChannelLayout& layout, bool jpegYcbcr) {
    const int n = layout.channels;
    const int colours = layout.opacity ? n - 1 : n;
    for (std::size_t i = 0; i < kTilePixels; ++i) {
        std::uint8_t* px = tile + i * n;
        if (jpegYcbcr && colours == 3) YcbcrToRgb(px, n);
        if (layout.opacity && layout.premultiplied) {
            const int alpha = px[n - 1];
            for (int c = 0; c < colours; ++c) px[c] = alpha == 0 ? 0 : Clamp(px[c] * 255.0 / alpha);
        }
        if (layout.space == ColourSpace::kPhotoYcc) PhotoYccToRgb(px);
    }
}

// Fills the tile to its full 64 x 64 from the part inside the picture, so that every tile
// is handled alike afterwards.
void CopyRows(const std::string& bytes, int channels, int width, int height, std::uint8_t* tile) {
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height; ++y)
        std::memcpy(tile + static_cast<std::size_t>(y) * kTileSide * channels,
                    bytes.data() + y * row, row);
}

}  // namespace

bool IsUncompressedTileSize(std::uint32_t size, int channels, int width, int height) {
    return size == kTilePixels * channels ||
           size == static_cast<std::size_t>(width) * height * channels;
}

std::vector<std::uint8_t> DecodeTile(const TileEntry& entry, const std::string& bytes,
                                     const ChannelLayout& layout, int width, int height,
                                     const JpegTables& tables) {
    const int n = layout.channels;
    std::vector<std::uint8_t> tile(kTilePixels * n, 0);
    bool jpegYcbcr = false;
    switch (entry.compression) {
        case kUncompressed:
            if (!IsUncompressedTileSize(static_cast<std::uint32_t>(bytes.size()), n, width, height))
                throw ImagingError("an uncompressed tile has the wrong size");
            CopyRows(bytes, n, bytes.size() == tile.size() ? kTileSide : width,
                     bytes.size() == tile.size() ? kTileSide : height, tile.data());
            break;
        case kSingleColour:
            // The colour is in the subtype, first channel in the low byte.
            for (std::size_t i = 0; i < kTilePixels; ++i)
                for (int c = 0; c < n; ++c) tile[i * n + c] = (entry.subtype >> (8 * c)) & 0xFF;
            break;
        case kJpeg: {
            const std::string stream =
                WithTables(bytes, static_cast<int>(entry.subtype >> 24), tables);
            const std::string failure = DecodeJpegComponents(stream, n, width, height, tile.data());
            if (!failure.empty()) throw ImagingError("a JPEG tile is damaged: " + failure);
            jpegYcbcr = ((entry.subtype >> 16) & 0xFF) != 0;
            break;
        }
        default:
            throw ImagingError("a tile uses compression " + std::to_string(entry.compression) +
                               ", which is not supported");
    }
    ToShownPixels(tile.data(), layout, jpegYcbcr);
    return tile;
}

}  // namespace imaging::fpx
