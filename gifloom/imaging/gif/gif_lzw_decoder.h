// Decoding the LZW data of one GIF image, with the bounds of the format's string table.
#pragma once

#include <array>
#include <cstdint>

#include "gifloom/imaging/gif/gif_file_reader.h"

namespace imaging {

// Codes are at most 12 bits: the string table never holds more entries than this.
inline constexpr int kMaxLzwCodes = 4096;

// The bits of the data sub-blocks, least significant first.
class LzwCodeReader {
public:
    explicit LzwCodeReader(GifFileReader& reader) : reader_(reader) {}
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

// Decodes the codes of one image (minimumSize 1 to 11) into sink, which takes
//   bool Done() const: true once no pixel still to come is wanted;
//   int Skip(int count): passes over up to count pixels that need not be spelt out, returns
//     how many (their codes are still read, so the table stays right);
//   void Put(const std::uint8_t* indices, int count): the next count pixels, in order; those
//     that come once Done() is true are not wanted.
// Data that ends early or breaks the LZW rules ends the image there, as viewers show it.
// Templated so that the sink's calls inline into the loop that every pixel passes through.
template <class Sink>
void DecodeGifLzw(LzwCodeReader& codes, int minimumSize, Sink& sink) {
    std::array<std::uint16_t, kMaxLzwCodes> prefix{};
    std::array<std::uint8_t, kMaxLzwCodes> suffix{};
    std::array<std::uint8_t, kMaxLzwCodes> first{};
    std::array<std::uint16_t, kMaxLzwCodes> length{};  // pixels a code stands for
    std::array<std::uint8_t, kMaxLzwCodes + 1> string{};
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
            const auto index = static_cast<std::uint8_t>(code);
            if (sink.Skip(1) == 0) sink.Put(&index, 1);
            old = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxLzwCodes)) return;  // not LZW
        // KwKwK: a code not yet in the table is the previous string and its first byte.
        const bool known = code < next;
        const std::uint8_t head = first[static_cast<std::size_t>(known ? code : old)];
        const int count = known ? length[static_cast<std::size_t>(code)]
                                : length[static_cast<std::size_t>(old)] + 1;
        const int skipped = sink.Skip(count);
        if (skipped < count && !sink.Done()) {
            // The string is spelt from its last pixel back to its first, into its place.
            std::uint8_t* at = string.data() + count;
            if (!known) *--at = head;
            int c = known ? code : old;
            for (; c >= clear; c = prefix[static_cast<std::size_t>(c)])
                *--at = suffix[static_cast<std::size_t>(c)];
            *--at = static_cast<std::uint8_t>(c);
            sink.Put(string.data() + skipped, count - skipped);
        }
        if (next < kMaxLzwCodes) {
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

}  // namespace imaging
