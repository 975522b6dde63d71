// The pages of a GIF as other programs compose them (Pillow, ImageMagick, ffmpeg, libvips),
// for tests that hold our files to what users' viewers show.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace test {

// A pixel as a decoder gives it: red, green, blue, alpha.
using Pixel = std::array<int, 4>;

struct Decoder {
    const char* name;
    const char* command;  // FILE and RAW stand for the GIF and the file of pixels
};

extern const std::array<Decoder, 4> kDecoders;

// "r,g,b,a", for messages.
std::string Describe(const Pixel& pixel);

// Each page of gif, width x height, RGBA row by row, decoded in a process of its own.
std::vector<std::vector<Pixel>> Decode(const Decoder& decoder, const std::string& gif, int width,
                                       int height);

}  // namespace test
