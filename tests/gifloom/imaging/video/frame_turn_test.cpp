// Frames turned upright plane by plane: where each sample lands, over the pixel formats that
// decoders give, and the formats that cannot be turned so.
#include "gifloom/imaging/video/frame_turn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A width x height frame whose every byte says where it lies: plane, row and byte of the row.
FramePtr NumberedFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int p = 0; p < 4 && frame->buf[p] != nullptr; ++p)
        for (int y = 0; y < int(frame->buf[p]->size) / frame->linesize[p]; ++y)
            for (int x = 0; x < frame->linesize[p]; ++x)
                frame->data[p][y * frame->linesize[p] + x] = std::uint8_t(p * 97 + y * 31 + x);
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_JPEG;
    return frame;
}

struct FormatCase {
    const char* name;
    AVPixelFormat format;
    AVPixelFormat quarterTurned;  // the format after a quarter turn
    int sampleBytes[3];           // of each plane
    int chromaShiftX, chromaShiftY;
};

class TurnFrameFormats : public testing::TestWithParam<FormatCase> {};

// Each turn puts a plane's corner sample where the turn takes that corner, and a turn and the
// turn the rest of the way round give back the frame as it was.
TEST_P(TurnFrameFormats, CornersLandWhereTheTurnTakesThemAndFourQuartersAreWhole) {
    const FormatCase& c = GetParam();
    const int width = 12, height = 6;
    const FramePtr frame = NumberedFrame(c.format, width, height);
    for (int turns = 1; turns <= 3; ++turns) {
        SCOPED_TRACE(turns);
        FramePtr turned(av_frame_alloc()), back(av_frame_alloc());
        ASSERT_TRUE(imaging::TurnFrame(*frame, turns, *turned));
        const bool swap = turns % 2 == 1;
        EXPECT_EQ(turned->format, swap ? c.quarterTurned : c.format);
        EXPECT_EQ(turned->width, swap ? height : width);
        EXPECT_EQ(turned->height, swap ? width : height);
        EXPECT_EQ(turned->colorspace, AVCOL_SPC_BT709);
        EXPECT_EQ(turned->color_range, AVCOL_RANGE_JPEG);
        for (int p = 0; p < 3 && c.sampleBytes[p] != 0; ++p) {
            SCOPED_TRACE(p);
            const int bytes = c.sampleBytes[p];
            const int w = p == 0 ? width : width >> c.chromaShiftX;
            const int h = p == 0 ? height : height >> c.chromaShiftY;
            // The source's top left sample lands at the top right after a clockwise quarter,
            // the bottom right after a half and the bottom left after three quarters.
            const int tw = swap ? h : w, th = swap ? w : h;
            const int x = turns == 1 ? tw - 1 : turns == 2 ? tw - 1 : 0;
            const int y = turns == 1 ? 0 : th - 1;
            for (int b = 0; b < bytes; ++b)
                EXPECT_EQ(turned->data[p][y * turned->linesize[p] + x * bytes + b],
                          frame->data[p][b]);
        }
        ASSERT_TRUE(imaging::TurnFrame(*turned, 4 - turns, *back));
        ASSERT_EQ(back->format, c.format);
        for (int p = 0; p < 3 && c.sampleBytes[p] != 0; ++p) {
            const int rowBytes = (p == 0 ? width : width >> c.chromaShiftX) * c.sampleBytes[p];
            const int rows = p == 0 ? height : height >> c.chromaShiftY;
            for (int y = 0; y < rows; ++y)
                EXPECT_EQ(std::string(
                              reinterpret_cast<const char*>(back->data[p]) + y * back->linesize[p],
                              rowBytes),
                          std::string(reinterpret_cast<const char*>(frame->data[p]) +
                                          y * frame->linesize[p],
                                      rowBytes))
                    << "plane " << p << " row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TurnFrameFormats,
    testing::Values(
        FormatCase{"Yuv420", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, {1, 1, 1}, 1, 1},
        FormatCase{"Yuv422TurnsInto440", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV440P, {1, 1, 1}, 1, 0},
        FormatCase{
            "Yuv420TenBits", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, {2, 2, 2}, 1, 1},
        FormatCase{"Yuv422TenBitsTurnsInto440",
                   AV_PIX_FMT_YUV422P10LE,
                   AV_PIX_FMT_YUV440P10LE,
                   {2, 2, 2},
                   1,
                   0},
        // Chroma in pairs: a pair moves as one sample.
        FormatCase{"Nv12", AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, {1, 2, 0}, 1, 1},
        FormatCase{"PackedRgb", AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, {3, 0, 0}, 0, 0}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(TurnFrame, RefusesFormatsWhoseSamplesAreNotOnePiece) {
    for (const AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_PAL8, AV_PIX_FMT_MONOWHITE}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        const FramePtr frame = NumberedFrame(format, 8, 4);
        FramePtr turned(av_frame_alloc());
        EXPECT_FALSE(imaging::TurnFrame(*frame, 1, *turned));
    }
}

}  // namespace
