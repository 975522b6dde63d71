// Decoding one GIF frame's LZW data straight onto an RGBA canvas.
#include "gifloom/imaging/gif/gif_frame_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imaging {
namespace {

constexpr int kMaxCodes = 4096;

// The bits of the data sub-blocks, least significant first.
class CodeReader {
public:
    explicit CodeReader(GifFileReader& reader) : reader_(reader) {}
    // False when the data ends.
    bool Read(int size, int& code) {
        while (count_ < size) {
            if (left_ == 0) {
                std::uint8_t blockSize = 0;
                if (ended_ || !reader_.Next(blockSize) || blockSize == 0) {
                    ended_ = true;
                    return false;
                }
                left_ = blockSize;
            }
            std::uint8_t byte = 0;
            if (!reader_.Next(byte)) {
                ended_ = true;
                return false;
            }
            --left_;
            bits_ |= static_cast<std::uint32_t>(byte) << count_;
            count_ += 8;
        }
        code = static_cast<int>(bits_ & ((1u << size) - 1));
        bits_ >>= size;
        count_ -= size;
        return true;
    }

private:
    GifFileReader& reader_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    int left_ = 0;
    bool ended_ = false;
};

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
    void Put(std::uint8_t index) {
        ++placed_;
        const auto& colour = palette_[index];
        const int x = frame_.left + column_;
        if (rowOnCanvas_ && colour[3] != 0 && x >= 0 && x < canvas_.width)
            std::memcpy(rowStart_ + 4 * static_cast<std::ptrdiff_t>(x), colour.data(), 4);
        if (++column_ == frame_.width) NextRow();
    }
    // Passes over up to count pixels while they fall outside the canvas (rows above or
    // below it, columns right of it) without looking at them; returns how many. Their
    // codes still have to be read, but what they stand for need not be spelt out.
    int SkipOffCanvas(int count) {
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

void DecodeLzw(CodeReader& codes, int minimumSize, PixelSink& sink) {
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    std::array<std::uint8_t, kMaxCodes> first{};
    std::array<std::uint16_t, kMaxCodes> length{};  // pixels a code stands for
    std::array<std::uint8_t, kMaxCodes + 1> stack{};
    const int clear = 1 << minimumSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        suffix[static_cast<std::size_t>(i)] = first[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(i);
        length[static_cast<std::size_t>(i)] = 1;
    }
    int size = minimumSize + 1, next = clear + 2, old = -1, code = 0;
    while (!sink.Done() && codes.Read(size, code)) {
        if (code == clear) {
            size = minimumSize + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end) return;
        if (old < 0) {
            if (code >= clear) return;
            if (sink.SkipOffCanvas(1) == 0) sink.Put(static_cast<std::uint8_t>(code));
            old = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxCodes)) return;  // not LZW
        // KwKwK: a code not yet in the table is the previous string and its first byte.
        const bool known = code < next;
        const std::uint8_t head = first[static_cast<std::size_t>(known ? code : old)];
        const int count = known ? length[static_cast<std::size_t>(code)]
                                : length[static_cast<std::size_t>(old)] + 1;
        const int skipped = sink.SkipOffCanvas(count);
        if (skipped < count && !sink.Done()) {
            std::size_t depth = 0;
            if (!known) stack[depth++] = head;
            int c = known ? code : old;
            for (; c >= clear; c = prefix[static_cast<std::size_t>(c)])
                stack[depth++] = suffix[static_cast<std::size_t>(c)];
            stack[depth++] = static_cast<std::uint8_t>(c);
            depth -= static_cast<std::size_t>(skipped);  // the string's start, passed over
            while (depth > 0 && !sink.Done()) {
                const int passed = sink.SkipOffCanvas(static_cast<int>(depth));
                if (passed > 0)
                    depth -= static_cast<std::size_t>(passed);
                else
                    sink.Put(stack[--depth]);
            }
        }
        if (next < kMaxCodes) {
            prefix[static_cast<std::size_t>(next)] = static_cast<std::uint16_t>(old);
            suffix[static_cast<std::size_t>(next)] = head;
            first[static_cast<std::size_t>(next)] = first[static_cast<std::size_t>(old)];
            length[static_cast<std::size_t>(next)] =
                static_cast<std::uint16_t>(length[static_cast<std::size_t>(old)] + 1);
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
        old = code;
    }
}

}  // namespace

std::uint64_t DrawGifFrame(GifFileReader& reader, const GifFrameInfo& frame,
                           const ColourTable& global, Canvas canvas) {
    if (frame.width <= 0 || frame.height <= 0) return 0;
    reader.Seek(frame.dataOffset);
    std::uint8_t minimumSize = 0;
    if (!reader.Next(minimumSize) || minimumSize < 1 || minimumSize > 11) return 0;
    CodeReader codes(reader);
    PixelSink sink(frame, frame.localTable.empty() ? global : frame.localTable, canvas);
    DecodeLzw(codes, minimumSize, sink);
    return sink.Placed();
}

}  // namespace imaging
