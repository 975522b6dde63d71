// GIF files written byte by byte for the tests of frame decoding, with plain LZW codes.
#include "tests/gifloom/imaging/raw_gif.h"

#include "gifloom/imaging/gif/gif_lzw.h"

namespace test {
namespace {

// GIF stores 16-bit numbers low byte first, so 300 becomes 2C 01.
void Word(std::string& out, int value) {
    out += static_cast<char>(value & 255);
    out += static_cast<char>((value >> 8) & 255);
}

// Finds the size field of a colour table, where n stands for 2 << n colours, or 6 << n bytes: 768
// bytes give 7. An empty table gives 0 as well, so callers test for that themselves.
int TableBits(const std::string& table) {
    int bits = 0;
    while ((6 << bits) < static_cast<int>(table.size())) ++bits;
    return bits;
}

// Literal codes of 9 bits, with a clear code before the table would need 10 bits.
std::string PlainLzw(const std::vector<std::uint8_t>& indices) {
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    // Packs codes from the lowest bit up. At most 7 bits are left over between calls, so a 9-bit
    // code brings the total to 16 at most.
    auto emit = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 9;
        while (count >= 8) {
            data += static_cast<char>(bits & 255);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // After a clear the next free table entry is 258, and each literal but the first adds one.
        // 254 literals fill entries 258 to 510, just short of the 512 at which codes grow to 10
        // bits. At i = 0 this also writes the opening clear code.
        if (i % 254 == 0) emit(256);
        emit(indices[i]);
    }
    emit(257);
    if (count > 0) data += static_cast<char>(bits & 255);
    // The minimum code size of 8 makes 256 the clear code, 257 the end code and 9 bits the first
    // code width.
    std::string blocks(1, '\x08');
    // A sub-block states its length in one byte, hence pieces of at most 255; the zero appended at
    // the end closes the chain.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string chunk = data.substr(at, 255);
        blocks += static_cast<char>(chunk.size());
        blocks += chunk;
    }
    return blocks + '\0';
}

// Puts rows into the order in which GIF stores them. With a height of 10 that is 0, 8, then 4,
// then 2, 6, then 1, 3, 5, 7, 9. The frame must hold width x height indices.
std::vector<std::uint8_t> InterlaceRows(const RawFrame& frame) {
    std::vector<std::uint8_t> out;
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = starts[pass]; row < frame.height; row += steps[pass]) {
            const auto begin = frame.indices.begin() + row * frame.width;
            out.insert(out.end(), begin, begin + frame.width);
        }
    }
    return out;
}

std::string CodedLzw(std::vector<std::uint8_t> indices) {
    std::vector<std::uint8_t> out;
    imaging::AppendLzwImage(indices, 8, nullptr, out);
    return std::string(out.begin(), out.end());
}

// The code function must return the complete image data, from the minimum code size byte to the
// closing zero, since nothing is added around its result.
std::string AnyGif(int width, int height, const std::string& globalTable,
                   const std::vector<RawFrame>& frames,
                   std::string (*code)(std::vector<std::uint8_t>)) {
    std::string gif = "GIF89a";
    Word(gif, width);
    Word(gif, height);
    gif += static_cast<char>(globalTable.empty() ? 0 : 0x80 | TableBits(globalTable));
    gif += std::string(2, '\0');
    gif += globalTable;
    for (const RawFrame& frame : frames) {
        gif += "\x21\xF9\x04";
        // The disposal method sits from bit 2 up, and bit 0 says whether the transparent index
        // written below counts.
        gif += static_cast<char>((frame.disposal << 2) | (frame.transparent >= 0 ? 1 : 0));
        Word(gif, frame.delayCs);
        gif += static_cast<char>(frame.transparent >= 0 ? frame.transparent : 0);
        gif += '\0';
        gif += '\x2C';
        Word(gif, frame.left);
        Word(gif, frame.top);
        Word(gif, frame.width);
        Word(gif, frame.height);
        gif +=
            static_cast<char>((frame.localTable.empty() ? 0 : 0x80 | TableBits(frame.localTable)) |
                              (frame.interlaced ? 0x40 : 0));
        gif += frame.localTable;
        gif += code(frame.interlaced ? InterlaceRows(frame) : frame.indices);
    }
    return gif + ';';
}

}  // namespace

std::string RawGif(int width, int height, const std::string& globalTable,
                   const std::vector<RawFrame>& frames) {
    // PlainLzw takes a const reference and does not fit the function pointer type; a lambda
    // without captures converts to it.
    return AnyGif(width, height, globalTable, frames,
                  [](std::vector<std::uint8_t> indices) { return PlainLzw(indices); });
}

std::string CodedGif(int width, int height, const std::string& globalTable,
                     const std::vector<RawFrame>& frames) {
    return AnyGif(width, height, globalTable, frames, CodedLzw);
}

std::string RampTable() {
    std::string table;
    for (int i = 0; i < 256; ++i) {
        table += static_cast<char>(i);
        table += static_cast<char>(255 - i);
        table += static_cast<char>((i * 7) & 255);
    }
    return table;
}

}  // namespace test
