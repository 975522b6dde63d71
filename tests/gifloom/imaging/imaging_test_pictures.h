// Small pictures that the imaging tests make on the fly, and pixel comparisons.
#pragma once

#include <filesystem>
#include <string>

#include <vips/vips8>

#include "gifloom/imaging/common/rgb_picture.h"

namespace test {

// width x height, left half red and right half blue (alpha: the right half transparent).
vips::VImage TwoHalves(int width, int height, bool alpha = false);
// width x height of busy pixels, the same every run (bands 4: CMYK), so that bytes damaged
// at a fixed place of its JPEG always land in the same codes.
vips::VImage Busy(int width, int height, int bands = 3);
// bytes with count of them inverted from the middle: inside the entropy-coded data of a
// small JPEG.
std::string InvertedInTheMiddle(std::string bytes, std::size_t count = 40);
// Writes image to path in the format its name ends in; returns path.
std::filesystem::path Save(const vips::VImage& image, const std::filesystem::path& path);
// The picture as 8-bit RGB, the way the engine renders.
imaging::RgbPicture ToRgb(const vips::VImage& image);
// Mean squared difference -> PSNR in dB (100 when equal); sizes must match.
double Psnr(const imaging::RgbPicture& a, const imaging::RgbPicture& b);
// The RGB of one pixel, as 0xRRGGBB.
unsigned PixelAt(const imaging::RgbPicture& picture, int x, int y);

}  // namespace test
