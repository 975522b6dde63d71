// Decoding one GIF frame's LZW data straight onto an RGBA canvas.
#include "gifloom/imaging/gif/gif_frame_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gifloom/imaging/gif/gif_lzw_decoder.h"

namespace imaging {
namespace {

// Places decoded indices in the frame's rows (interlaced rows in their four passes) and
// on the canvas.
class PixelSink {
public:
    PixelSink(const GifFrameInfo& frame, const ColourTable& table, Canvas canvas)
        : frame_(frame),
          canvas_(canvas),
          visibleColumns_(std::clamp(canvas.width - frame.left, 0, frame.width)) {
        const int entries = static_cast<int>(table.size() / 3);
        for (int i = 0; i < 256; ++i) {
            if (i >= entries || i == frame.transparent) continue;
            std::memcpy(&palette_[static_cast<std::size_t>(i)][0], &table[3 * std::size_t(i)], 3);
            palette_[static_cast<std::size_t>(i)][3] = 255;
        }
        StartRow();
    }
    // True once no pixel still to come can land on the canvas: a frame reaching below
    // the screen is not decoded past it. Interlaced rows come back from the top in each
    // pass, so there only the last pass ends early.
    bool Done() const {
        if (row_ >= frame_.height) return true;
        const long long y = static_cast<long long>(frame_.top) + row_;
        return y >= canvas_.height &&
               (!frame_.interlaced || pass_ == 3 || frame_.top + 1LL >= canvas_.height);
    }
    // The next count pixels, along the row and on to the next ones.
    void Put(const std::uint8_t* indices, int count) {
        while (count > 0 && !Done()) {
            const int take = std::min(count, frame_.width - column_);
            if (rowOnCanvas_) {
                const int from = std::max(column_, -frame_.left);
                const int to = std::min(column_ + take, visibleColumns_);
                for (int c = from; c < to; ++c) {
                    const auto& colour = palette_[indices[c - column_]];
                    if (colour[3] != 0)
                        std::memcpy(rowStart_ + 4 * static_cast<std::ptrdiff_t>(frame_.left + c),
                                    colour.data(), 4);
                }
                placed_ += static_cast<std::uint64_t>(std::max(to - from, 0));
            }
            column_ += take;
            indices += take;
            count -= take;
            if (column_ == frame_.width) NextRow();
        }
    }
    // Passes over up to count pixels while they fall outside the canvas (rows above or
    // below it, columns right of it) without looking at them; returns how many. Their
    // codes still have to be read, but what they stand for need not be spelt out.
    int Skip(int count) {
        int skipped = 0;
        while (skipped < count && !Done() && (!rowOnCanvas_ || column_ >= visibleColumns_)) {
            const int take = std::min(count - skipped, frame_.width - column_);
            column_ += take;
            skipped += take;
            if (column_ == frame_.width) NextRow();
        }
        return skipped;
    }
    std::uint64_t Placed() const { return placed_; }

private:
    void StartRow() {
        const int y = frame_.top + row_;
        rowOnCanvas_ = row_ < frame_.height && y >= 0 && y < canvas_.height;
        rowStart_ = canvas_.rgba + 4 * static_cast<std::ptrdiff_t>(y) * canvas_.width;
    }
    void NextRow() {
        column_ = 0;
        if (!frame_.interlaced) {
            ++row_;
        } else {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            row_ += kStep[pass_];
            while (row_ >= frame_.height && pass_ < 3) row_ = kStart[++pass_];
        }
        StartRow();
    }

    const GifFrameInfo& frame_;
    Canvas canvas_;
    int visibleColumns_;  // columns of a row that lie on the canvas
    std::uint64_t placed_ = 0;
    std::array<std::array<std::uint8_t, 4>, 256> palette_{};  // alpha 0: draws nothing
    int row_ = 0, column_ = 0, pass_ = 0;
    bool rowOnCanvas_ = false;
    std::uint8_t* rowStart_ = nullptr;
};

}  // namespace

std::uint64_t DrawGifFrame(GifFileReader& reader, const GifFrameInfo& frame,
                           const ColourTable& global, Canvas canvas) {
    if (frame.width <= 0 || frame.height <= 0) return 0;
    reader.Seek(frame.dataOffset);
    std::uint8_t minimumSize = 0;
    if (!reader.Next(minimumSize) || minimumSize < 1 || minimumSize > 11) return 0;
    LzwCodeReader codes(reader);
    PixelSink sink(frame, frame.localTable.empty() ? global : frame.localTable, canvas);
    DecodeGifLzw(codes, minimumSize, sink);
    return sink.Placed();
}

}  // namespace imaging
