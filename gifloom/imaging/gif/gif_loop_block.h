// The NETSCAPE2.0 application block that makes an animated GIF play more than once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace imaging {

// Writers put the block right behind the global colour table (at offset 13 when there is
// none), and loop removal looks for it there and nowhere else.
inline constexpr std::size_t kLoopBlockSize = 19;
// The fixed part of the block; the three bytes after it are the loop count, little-endian,
// and the terminator.
inline constexpr std::array<std::uint8_t, 16> kLoopBlockStart = {
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01};

// The whole block: the animation plays count more times after its first play (0: for ever).
inline constexpr std::array<std::uint8_t, kLoopBlockSize> LoopBlock(std::uint16_t count) {
    std::array<std::uint8_t, kLoopBlockSize> block{};
    for (std::size_t i = 0; i < kLoopBlockStart.size(); ++i) block[i] = kLoopBlockStart[i];
    block[16] = static_cast<std::uint8_t>(count & 0xFF);
    block[17] = static_cast<std::uint8_t>(count >> 8);
    block[18] = 0;
    return block;
}

}  // namespace imaging
