// GIF files written byte by byte for the tests of frame decoding, with plain LZW codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct RawFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;
    int delayCs = 0;
    int transparent = -1;               // -1: none
    bool interlaced = false;            // rows are given top to bottom and stored interlaced
    std::vector<std::uint8_t> indices;  // width x height, row by row
    std::string localTable;             // RGB triples; empty: none
};

// A GIF89a file; globalTable holds RGB triples (a power of two of them, or none). Every
// frame's data is coded without compression (a 9-bit literal per pixel).
std::string RawGif(int width, int height, const std::string& globalTable,
                   const std::vector<RawFrame>& frames);

// The same file with each frame's data coded by the GIF writer's LZW coder: a frame of
// millions of pixels of few colours takes a few kilobytes.
std::string CodedGif(int width, int height, const std::string& globalTable,
                     const std::vector<RawFrame>& frames);

// 256 colours: index i is (i, 255 - i, (i * 7) & 255).
std::string RampTable();

}  // namespace test
