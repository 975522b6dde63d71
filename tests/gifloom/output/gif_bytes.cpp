// GIF files built byte by byte and taken apart block by block, for the tests of GIF output.
#include "tests/gifloom/output/gif_bytes.h"

namespace test::gif {
namespace {

std::string Le16(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// An even grey ramp from black to white: 4 entries give levels 0, 85, 170 and 255. The inner
// condition avoids dividing by zero for a single entry.
std::string ColourTable(int entries) {
    std::string table;
    for (int i = 0; i < entries; ++i) {
        const char level = static_cast<char>(i * 255 / (entries > 1 ? entries - 1 : 1));
        table += {level, level, level};
    }
    return table;
}

// Reads the sub-blocks from pos up to and including the terminator; false if cut off.
bool ReadSubBlocks(const std::string& bytes, std::size_t& pos, std::string* data) {
    while (pos < bytes.size()) {
        // The cast to unsigned matters, as a length above 127 would be negative where char is
        // signed.
        const auto length = static_cast<std::uint8_t>(bytes[pos++]);
        if (length == 0) return true;
        // Data that ends exactly with the file passes this check, but the loop then stops without
        // a terminator and the result is still false.
        if (pos + length > bytes.size()) return false;
        if (data) data->append(bytes, pos, length);
        pos += length;
    }
    return false;
}

// Does no bounds check; callers compare pos with the size first.
std::uint8_t At(const std::string& bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

int Le16At(const std::string& bytes, std::size_t pos) {
    return At(bytes, pos) | (At(bytes, pos + 1) << 8);
}

// Starts with pos on the introducer and leaves it just past the terminator. On false, pos and
// block may be half updated, and WalkGif drops both.
bool WalkExtension(const std::string& bytes, std::size_t& pos, Block& block) {
    if (pos + 2 > bytes.size()) return false;
    const std::uint8_t label = At(bytes, pos + 1);
    pos += 2;
    block.kind = label == 0xFF   ? Block::kApplication
                 : label == 0xF9 ? Block::kGraphicControl
                 : label == 0xFE ? Block::kComment
                                 : Block::kOtherExtension;
    if (block.kind == Block::kApplication) {
        // The first sub-block of an application extension is its identifier: a length byte of 11
        // and 11 characters, 12 bytes in all. It is taken out here so that data holds only the
        // sub-blocks after it.
        if (pos + 12 > bytes.size() || At(bytes, pos) != 11) return false;
        block.identifier = bytes.substr(pos + 1, 11);
        pos += 12;
    }
    return ReadSubBlocks(bytes, pos, &block.data);
}

bool WalkImage(const std::string& bytes, std::size_t& pos, Block& block) {
    // The descriptor has 10 bytes: introducer, four 16-bit numbers and the packed byte.
    if (pos + 10 > bytes.size()) return false;
    block.kind = Block::kImage;
    block.left = Le16At(bytes, pos + 1);
    block.top = Le16At(bytes, pos + 3);
    block.width = Le16At(bytes, pos + 5);
    block.height = Le16At(bytes, pos + 7);
    const std::uint8_t packed = At(bytes, pos + 9);
    pos += 10;
    if (packed & 0x80) {
        // The low three bits n mean 2 << n colours, from 2 for 0 up to 256 for 7.
        block.localTableEntries = 2 << (packed & 0x07);
        const std::size_t size = 3 * std::size_t(block.localTableEntries);
        if (pos + size > bytes.size()) return false;
        block.localTable = bytes.substr(pos, size);
        pos += size;
    }
    if (pos >= bytes.size()) return false;
    ++pos;  // LZW minimum code size
    return ReadSubBlocks(bytes, pos, nullptr);
}

}  // namespace

// The explicit lengths keep zero bytes from ending a literal early. The second sub-block has 3
// bytes: a 1 and the loop count, low byte first.
std::string LoopBlock(std::uint16_t loopCount) {
    return std::string("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + std::string("\x03\x01", 2) +
           Le16(loopCount) + std::string(1, '\0');
}

// The text goes into a single sub-block with a one-byte length, so it must have 1 to 255 bytes.
std::string CommentBlock(const std::string& text) {
    return std::string("\x21\xFE", 2) + static_cast<char>(text.size()) + text +
           std::string(1, '\0');
}

// The packed byte 04 means disposal method 1 and no transparency. The two closing zeros are the
// unused transparent index and the terminator.
std::string GraphicControl(std::uint16_t delayCs) {
    return std::string("\x21\xF9\x04\x04", 4) + Le16(delayCs) + std::string(2, '\0');
}

// With a minimum code size of 2 the codes have 3 bits: clear is 4 and end is 5. Packed from the
// low bit, 4, 0 and 5 make 0x144, stored as 44 01. The flag 0x80 with size bits 0 announces the 2
// colours that follow it.
std::string OnePixelImage(bool localTable) {
    std::string image = std::string("\x2C", 1) + Le16(0) + Le16(0) + Le16(1) + Le16(1);
    image += localTable ? '\x80' : '\0';
    if (localTable) image += ColourTable(2);
    // Minimum code size 2, then the codes clear, 0, end in one sub-block.
    return image + std::string("\x02\x02\x44\x01\x00", 5);
}

// The signature and screen descriptor take 6 + 7 = 13 bytes, and the global table follows: table
// bits of 7 give 13 + 768 = 781. This is the loop block's place only if beforeLoop is empty and
// loopLast is not set.
std::size_t LoopOffset(const GifSpec& spec) {
    return 13 + (spec.globalTableBits < 0 ? 0 : 3 * (std::size_t{2} << spec.globalTableBits));
}

std::string BuildGif(const GifSpec& spec) {
    const bool global = spec.globalTableBits >= 0;
    std::string bytes = spec.version + Le16(spec.width) + Le16(spec.height);
    // The table size goes into the low three bits, so globalTableBits must be 0 to 7, or negative
    // for no table.
    bytes += static_cast<char>(global ? 0xF0 | spec.globalTableBits : 0x00);
    bytes += std::string(2, '\0');  // background colour index, aspect ratio
    if (global) bytes += ColourTable(2 << spec.globalTableBits);
    bytes += spec.beforeLoop;
    if (spec.loop && !spec.loopLast) bytes += LoopBlock(spec.loopCount);
    // Without a global table each frame brings its own, so the pixel's index always has a colour.
    for (int i = 0; i < spec.frames; ++i) bytes += GraphicControl(10) + OnePixelImage(!global);
    if (spec.loop && spec.loopLast) bytes += LoopBlock(spec.loopCount);
    return bytes + "\x3B";
}

// Stops at the first thing it cannot read and returns what it has gathered up to there, so a
// damaged file yields its whole blocks before the damage.
GifLayout WalkGif(const std::string& bytes) {
    GifLayout layout;
    if (bytes.size() < 13) return layout;
    layout.signature = bytes.substr(0, 6);
    layout.width = Le16At(bytes, 6);
    layout.height = Le16At(bytes, 8);
    layout.packed = At(bytes, 10);
    layout.background = At(bytes, 11);
    layout.aspect = At(bytes, 12);
    std::size_t pos = 13;
    if (layout.packed & 0x80) {
        layout.globalTableEntries = 2 << (layout.packed & 0x07);
        const std::size_t size = 3 * std::size_t(layout.globalTableEntries);
        if (pos + size > bytes.size()) return layout;
        layout.globalTable = bytes.substr(pos, size);
        pos += size;
    }
    while (pos < bytes.size()) {
        const std::uint8_t introducer = At(bytes, pos);
        if (introducer == 0x3B) {
            // Bytes after the trailer make this false, although the walk ends here either way.
            layout.endsWithTrailer = pos + 1 == bytes.size();
            return layout;
        }
        Block block{};
        block.offset = pos;
        // Both walkers move pos past the whole block, which is what carries the loop forward. An
        // unknown introducer counts as not whole and ends the walk.
        const bool whole = introducer == 0x21   ? WalkExtension(bytes, pos, block)
                           : introducer == 0x2C ? WalkImage(bytes, pos, block)
                                                : false;
        if (!whole) return layout;
        // The size runs from the introducer through the terminator, so offset and size together
        // cut the block's exact bytes out of the file.
        block.size = pos - block.offset;
        layout.blocks.push_back(block);
    }
    return layout;
}

}  // namespace test::gif
