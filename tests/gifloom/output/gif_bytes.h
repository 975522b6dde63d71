// GIF files built byte by byte and taken apart block by block, for the tests of GIF output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test::gif {

// The blocks a test puts together. Images are 1x1 pixel, each with a local colour table when
// the file has no global one, so that every file built is a valid GIF.
std::string LoopBlock(std::uint16_t loopCount = 0);  // NETSCAPE2.0, 19 bytes
std::string CommentBlock(const std::string& text);
std::string GraphicControl(std::uint16_t delayCs);
std::string OnePixelImage(bool localTable);

struct GifSpec {
    std::string version = "GIF89a";
    int width = 16;
    int height = 16;
    int globalTableBits = 1;  // N: the table holds 2^(N+1) colours; -1: no global table
    std::string beforeLoop;   // raw blocks between the colour table and the loop block
    bool loop = true;
    std::uint16_t loopCount = 0;
    int frames = 3;
    bool loopLast = false;  // the loop block after the last frame, right before the trailer
};

std::string BuildGif(const GifSpec& spec);
// Where BuildGif puts the loop block: right behind the header and global table.
std::size_t LoopOffset(const GifSpec& spec);

// One block of a GIF file as found in its bytes.
struct Block {
    enum Kind { kApplication, kGraphicControl, kComment, kOtherExtension, kImage } kind;
    std::size_t offset = 0;  // of its first byte
    std::size_t size = 0;    // every byte of it, sub-blocks and terminator included
    std::string identifier;  // application extensions: the 11 bytes, e.g. "NETSCAPE2.0"
    std::string data;        // extensions: the sub-blocks' bytes, joined (after the identifier)
    int left = 0, top = 0, width = 0, height = 0;  // images
    int localTableEntries = 0;                     // images: 0 when there is none
    std::string localTable;
};

struct GifLayout {
    std::string signature;
    int width = 0;
    int height = 0;
    std::uint8_t packed = 0;
    std::uint8_t background = 0;
    std::uint8_t aspect = 0;
    int globalTableEntries = 0;  // 0 when there is none
    std::string globalTable;
    std::vector<Block> blocks;     // in file order, up to the trailer
    bool endsWithTrailer = false;  // the walk reached a trailer that is the file's last byte
};

// Walks the blocks; stops at the trailer, or where the bytes stop making sense.
GifLayout WalkGif(const std::string& bytes);

}  // namespace test::gif
