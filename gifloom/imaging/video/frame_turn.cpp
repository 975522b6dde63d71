// Sample grids turned by quarter turns, in tiles small enough to stay in the cache.
#include "gifloom/imaging/video/frame_turn.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace imaging {
namespace {

// A tile's destination rows stay in the cache while it is written, where turning whole rows
// misses on nearly every sample.
constexpr int kTile = 32;

template <int Bytes>
void TurnTiles(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
               std::uint8_t* dst, std::ptrdiff_t dstStride, int quarterTurns) {
    // Where source sample (x, y) lands, and how far on the next sample of its row lands.
    const auto at = [&](int x, int y) -> std::uint8_t* {
        switch (quarterTurns) {
            case 1:
                return dst + std::ptrdiff_t(x) * dstStride + std::ptrdiff_t(height - 1 - y) * Bytes;
            case 2:
                return dst + std::ptrdiff_t(height - 1 - y) * dstStride +
                       std::ptrdiff_t(width - 1 - x) * Bytes;
            default:
                return dst + std::ptrdiff_t(width - 1 - x) * dstStride + std::ptrdiff_t(y) * Bytes;
        }
    };
    const std::ptrdiff_t along = quarterTurns == 1   ? dstStride
                                 : quarterTurns == 2 ? -std::ptrdiff_t(Bytes)
                                                     : -dstStride;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        const int y1 = std::min(height, y0 + kTile);
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = std::min(width, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* from = src + std::ptrdiff_t(y) * srcStride + x0 * Bytes;
                std::uint8_t* to = at(x0, y);
                for (int x = x0; x < x1; ++x, from += Bytes, to += along)
                    std::memcpy(to, from, Bytes);
            }
        }
    }
}

bool IsTurnableSample(int bytes) {
    return bytes == 1 || bytes == 2 || bytes == 3 || bytes == 4 || bytes == 6 || bytes == 8;
}

// One plane of a frame: a sample is every component the plane holds at one place, one byte of
// an 8-bit plane, two of a 10-bit plane or of NV12's chroma pairs, three of packed RGB.
struct PlaneShape {
    int width = 0;   // in samples
    int height = 0;  // in rows
    int bytes = 0;   // of a sample
};

// The planes' shapes; 0 planes when a plane's components step unalike (packed 4:2:2, where a
// sample is not one piece) or a sample is of a size not turned.
int PlaneShapes(const AVPixFmtDescriptor& desc, int width, int height, PlaneShape (&shapes)[4]) {
    int planes = 0;
    for (int c = 0; c < desc.nb_components; ++c) {
        const AVComponentDescriptor& comp = desc.comp[c];
        // Components 1 and 2 are chroma, halved as the format says: the libraries' own layout.
        const bool chroma = (c == 1 || c == 2) && !(desc.flags & AV_PIX_FMT_FLAG_RGB);
        const int w = chroma ? AV_CEIL_RSHIFT(width, desc.log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, desc.log2_chroma_h) : height;
        PlaneShape& shape = shapes[comp.plane];
        if (shape.bytes == 0) {
            shape = {w, h, comp.step};
            planes = std::max(planes, comp.plane + 1);
        } else if (shape.bytes != comp.step || shape.width != w || shape.height != h) {
            return 0;
        }
    }
    for (int p = 0; p < planes; ++p)
        if (!IsTurnableSample(shapes[p].bytes)) return 0;
    return planes;
}

// The format of desc's planes after a quarter turn: itself when its chroma is halved alike
// both ways, else the format of the same components halved the other way; none when the
// libraries have no such format.
AVPixelFormat QuarterTurnedFormat(const AVPixFmtDescriptor& desc) {
    if (desc.log2_chroma_w == desc.log2_chroma_h) return av_pix_fmt_desc_get_id(&desc);
    for (const AVPixFmtDescriptor* other = av_pix_fmt_desc_next(nullptr); other != nullptr;
         other = av_pix_fmt_desc_next(other)) {
        if (other->nb_components == desc.nb_components && other->flags == desc.flags &&
            other->log2_chroma_w == desc.log2_chroma_h &&
            other->log2_chroma_h == desc.log2_chroma_w &&
            std::memcmp(other->comp, desc.comp, sizeof desc.comp) == 0)
            return av_pix_fmt_desc_get_id(other);
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

void TurnSamples(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                 int sampleBytes, std::uint8_t* dst, std::ptrdiff_t dstStride, int quarterTurns) {
    const auto turn = [&](auto bytes) {
        TurnTiles<decltype(bytes)::value>(src, srcStride, width, height, dst, dstStride,
                                          quarterTurns);
    };
    switch (sampleBytes) {
        case 1:
            return turn(std::integral_constant<int, 1>{});
        case 2:
            return turn(std::integral_constant<int, 2>{});
        case 3:
            return turn(std::integral_constant<int, 3>{});
        case 4:
            return turn(std::integral_constant<int, 4>{});
        case 6:
            return turn(std::integral_constant<int, 6>{});
        default:
            return turn(std::integral_constant<int, 8>{});
    }
}

bool ShapeFrame(AVFrame& frame, AVPixelFormat format, int width, int height) {
    if (frame.format == format && frame.width == width && frame.height == height &&
        frame.buf[0] != nullptr && av_frame_is_writable(&frame))
        return true;
    av_frame_unref(&frame);
    frame.format = format;
    frame.width = width;
    frame.height = height;
    return av_frame_get_buffer(&frame, 0) == 0;
}

bool TurnFrame(const AVFrame& src, int quarterTurns, AVFrame& out) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src.format));
    if (desc == nullptr || quarterTurns < 1 || quarterTurns > 3) return false;
    if (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                       AV_PIX_FMT_FLAG_BAYER))
        return false;
    PlaneShape shapes[4];
    const int planes = PlaneShapes(*desc, src.width, src.height, shapes);
    if (planes == 0) return false;
    const bool swap = quarterTurns % 2 == 1;
    const AVPixelFormat format =
        swap ? QuarterTurnedFormat(*desc) : static_cast<AVPixelFormat>(src.format);
    if (format == AV_PIX_FMT_NONE) return false;

    if (!ShapeFrame(out, format, swap ? src.height : src.width, swap ? src.width : src.height))
        return false;
    out.colorspace = src.colorspace;
    out.color_range = src.color_range;
    for (int p = 0; p < planes; ++p)
        TurnSamples(src.data[p], src.linesize[p], shapes[p].width, shapes[p].height,
                    shapes[p].bytes, out.data[p], out.linesize[p], quarterTurns);
    return true;
}

}  // namespace imaging
