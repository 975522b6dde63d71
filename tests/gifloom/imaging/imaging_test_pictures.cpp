// Small pictures that the imaging tests make on the fly, and pixel comparisons.
#include "tests/gifloom/imaging/imaging_test_pictures.h"

#include <string>
#include <vector>

#include <cmath>

namespace test {

// Builds synthetic images with libvips, damages encoded bytes, and compares decoded pixels.
// Generated images can go through Save to disk, while ToRgb flattens an image into a packed byte
// buffer. Psnr and PixelAt then work on that buffer alone, without libvips.
vips::VImage TwoHalves(int width, int height, bool alpha) {
    const vips::VImage x = vips::VImage::xyz(width, height)[0];
    // Integer division gives the odd column to the blue side: width 5 yields 2 red and 3 blue
    // columns.
    const vips::VImage left = x < width / 2;
    vips::VImage rgb =
        left.ifthenelse(std::vector<double>{255, 0, 0}, std::vector<double>{0, 0, 255});
    if (alpha) rgb = rgb.bandjoin(left.ifthenelse(255, 0));
    return rgb.cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage Busy(int width, int height, int bands) {
    const vips::VImage xyz = vips::VImage::xyz(width, height);
    const vips::VImage x = xyz[0], y = xyz[1];
    std::vector<vips::VImage> channels;
    for (int band = 0; band < bands; ++band)
        channels.push_back(
            ((x * x * (7 + band) + y * y * 13 + x * y * (3 + band)) % 256).cast(VIPS_FORMAT_UCHAR));
    return vips::VImage::bandjoin(channels).copy(vips::VImage::option()->set(
        "interpretation", bands == 4 ? VIPS_INTERPRETATION_CMYK : VIPS_INTERPRETATION_sRGB));
}

// Flips every bit of up to count bytes from the midpoint, keeping the length: 10 bytes with count
// 3 changes indexes 5, 6 and 7.
std::string InvertedInTheMiddle(std::string bytes, std::size_t count) {
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

std::filesystem::path Save(const vips::VImage& image, const std::filesystem::path& path) {
    image.write_to_file(path.c_str());
    return path;
}

imaging::RgbPicture ToRgb(const vips::VImage& image) {
    vips::VImage rgb = image;
    // Alpha goes first, so grey with alpha drops to one band and the next step can still expand it
    // to three.
    if (rgb.has_alpha()) rgb = rgb.flatten();
    if (rgb.bands() == 1) rgb = rgb.colourspace(VIPS_INTERPRETATION_sRGB);
    rgb = rgb.cast(VIPS_FORMAT_UCHAR);
    imaging::RgbPicture out{rgb.width(), rgb.height(), {}};
    std::size_t size = 0;
    void* pixels = rgb.write_to_memory(&size);
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    out.rgb.assign(bytes, bytes + size);
    // write_to_memory hands over a GLib allocation, so it is freed here once copied.
    g_free(pixels);
    return out;
}

// Higher means closer: 0 marks empty or unequally sized buffers, 100 identical ones. A difference
// of 1 in every byte gives about 48.1.
double Psnr(const imaging::RgbPicture& a, const imaging::RgbPicture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.rgb.size());
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Packs the pixel as 0xRRGGBB, so pure red is 0xFF0000. Coordinates must lie inside the picture,
// as nothing checks them.
unsigned PixelAt(const imaging::RgbPicture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
    return (unsigned(picture.rgb[at]) << 16) | (unsigned(picture.rgb[at + 1]) << 8) |
           picture.rgb[at + 2];
}

}  // namespace test
