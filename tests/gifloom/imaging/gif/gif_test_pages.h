// Pages made on the fly for the GIF coder's tests, and two decoders that read files back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/gif/gif_size_fit.h"
#include "gifloom/imaging/gif/gif_writer.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace test::gifpages {

using imaging::GifFit;
using imaging::GifPageSource;
using imaging::GifQuality;
using imaging::GifSettings;
using imaging::ImagingError;
using imaging::RgbPicture;
using imaging::WriteAnimatedGif;
using test::gif::Block;
using test::gif::GifLayout;
namespace fs = std::filesystem;

// Measured well above this for 256 colours; a page shown out of place or with another
// page's palette falls far below it.
inline constexpr double kQuantisedPsnr = 30.0;

// A smooth picture of its own for each seed, with detail in every channel, like a photo.
inline RgbPicture Gradient(int width, int height, int seed) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Both stay below 1, since x and y stop one short of the size, so the products with
            // 255 below fit a byte.
            const double u = double(x) / width, v = double(y) / height;
            // The slope repeats every three seeds: red climbs towards 85, 170 or 255 for seeds 0,
            // 1 and 2. Seeds 0 and 3 share their red, and it is the phase of the blue sine that
            // keeps them apart.
            picture.rgb.push_back(std::uint8_t(255 * u * (seed % 3 + 1) / 3));
            picture.rgb.push_back(std::uint8_t(255 * v));
            // Stays within 7 to 247, so the cast cannot wrap. Blue is thus never 0, which lets a
            // test tell the picture from the black around it.
            picture.rgb.push_back(std::uint8_t(127 + 120 * std::sin(6 * u + 4 * v + seed)));
        }
    }
    return picture;
}

inline RgbPicture Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbPicture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {r, g, b});
    return picture;
}

inline std::vector<GifPageSource> PagesOf(const std::vector<RgbPicture>& pictures, int delayMs) {
    std::vector<GifPageSource> pages;
    for (const RgbPicture& picture : pictures) {
        // The lambda owns a copy of its picture, so the list passed in may be a temporary, and
        // render can be called repeatedly with the same result.
        pages.push_back({[picture] { return picture; }, delayMs});
    }
    return pages;
}

inline std::vector<RgbPicture> Gradients(int count, int width, int height) {
    std::vector<RgbPicture> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(Gradient(width, height, i));
    return pictures;
}

// Peak signal-to-noise ratio in decibels over the bytes of all three channels; higher is closer. A
// mean squared error of 65.025, about 8 levels off per byte, gives 10 * log10(65025 / 65.025) =
// 30. The loop runs to the length of a, so b must hold at least as many bytes.
inline double Psnr(const RgbPicture& a, const RgbPicture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.rgb.size());
    // Equal pictures would divide by zero, so 100 stands for a perfect match. Empty pictures give
    // NaN instead, which fails a greater-than check.
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The source picture centred on a black canvas: what every page must show.
inline RgbPicture OnCanvas(const RgbPicture& picture, int width, int height) {
    RgbPicture canvas = Solid(width, height, 0, 0, 0);
    // Integer division puts an odd pixel to the right or below: 41 - 20 = 21 gives left = 10. The
    // picture must be no larger than the canvas, or the offsets turn negative.
    const int left = (width - picture.width) / 2, top = (height - picture.height) / 2;
    for (int y = 0; y < picture.height; ++y) {
        std::copy_n(picture.rgb.begin() + std::ptrdiff_t(y) * picture.width * 3, picture.width * 3,
                    canvas.rgb.begin() + (std::ptrdiff_t(top + y) * width + left) * 3);
    }
    return canvas;
}

// What either decoder returns: the two vectors run in step, one entry per page in file order, with
// pixels as packed RGB bytes.
struct Decoded {
    std::vector<int> delaysMs;
    std::vector<RgbPicture> frames;
};

inline Decoded DecodeWithVips(const fs::path& path) {
    // A function-local static, so libvips is started once per process, at the first decode,
    // however many tests call this.
    static const bool started = VIPS_INIT("gif_writer_test") == 0;
    EXPECT_TRUE(started);
    // With n at -1 libvips loads the whole animation as one tall image, the pages stacked from top
    // to bottom; page-height tells where to cut.
    const vips::VImage all =
        vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("n", -1));
    const int pageHeight = all.get_int("page-height");
    const int pages = all.height() / pageHeight;
    Decoded decoded;
    decoded.delaysMs = all.get_array_int("delay");
    for (int i = 0; i < pages; ++i) {
        vips::VImage page = all.crop(0, i * pageHeight, all.width(), pageHeight);
        // Keeps the first three bands, which drops an alpha band if the loader adds one, so that
        // the frame has three bytes per pixel like the source pictures.
        page = page.extract_band(0, vips::VImage::option()->set("n", 3)).copy_memory();
        std::size_t size = 0;
        void* bytes = page.write_to_memory(&size);
        RgbPicture frame{page.width(), page.height(), {}};
        frame.rgb.assign(static_cast<std::uint8_t*>(bytes),
                         static_cast<std::uint8_t*>(bytes) + size);
        // write_to_memory hands over a buffer the caller must release with GLib's g_free, hence
        // the copy into frame.rgb first.
        g_free(bytes);
        decoded.frames.push_back(std::move(frame));
    }
    return decoded;
}

// The script prints text to standard output, the frame count and size followed by one duration per
// frame, and writes the raw pixels to a file of their own, so the binary data cannot mix with the
// lines to be parsed. A frame without a duration is reported as -1.
inline constexpr char kPillowDecoder[] = R"(import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
with open(sys.argv[2], "wb") as out:
    print(im.n_frames, im.size[0], im.size[1])
    for frame in ImageSequence.Iterator(im):
        print(frame.info.get("duration", -1))
        out.write(frame.convert("RGB").tobytes())
)";

// Pillow, in a process of its own: frame count, size, each frame's duration and pixels.
inline Decoded DecodeWithPillow(const fs::path& path) {
    // Holds the script and the raw pixels; both must last until the pixels have been read back
    // below.
    test::TempFolder work;
    const fs::path script = work.Write("decode.py", kPillowDecoder);
    const fs::path raw = work / "frames.raw";
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' '" + raw.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
    // A pipe that could not be opened counts as status -1, so it fails the same check as a script
    // that exits with an error. The function then carries on, and with no output to parse it
    // returns no frames.
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << "Pillow could not decode " << path << " (python3-pil installed?)";
    std::istringstream lines(text);
    int frames = 0, width = 0, height = 0;
    lines >> frames >> width >> height;
    const std::string pixels = test::ReadFile(raw);
    Decoded decoded;
    for (int i = 0; i < frames; ++i) {
        int duration = -1;
        lines >> duration;
        decoded.delaysMs.push_back(duration);
        RgbPicture frame{width, height, {}};
        const std::size_t size = std::size_t(width) * height * 3;
        // Frames lie back to back, so frame i starts at i * size; at 40 by 30 that is 3600 bytes
        // each. If the file ends early the frame keeps its size but has no pixels, and a
        // comparison fails instead of reading past the end.
        if (pixels.size() >= (i + 1) * size) {
            frame.rgb.assign(pixels.begin() + std::ptrdiff_t(i * size),
                             pixels.begin() + std::ptrdiff_t((i + 1) * size));
        }
        decoded.frames.push_back(std::move(frame));
    }
    return decoded;
}

// Returns pointers into layout.blocks, in file order. The layout must outlive them, so don't pass
// a temporary and keep the result.
inline std::vector<const Block*> BlocksOf(const GifLayout& layout, Block::Kind kind) {
    std::vector<const Block*> found;
    for (const Block& block : layout.blocks) {
        if (block.kind == kind) found.push_back(&block);
    }
    return found;
}

inline int DelayOf(const Block& graphicControl) {
    const auto& d = graphicControl.data;
    // Byte 0 holds the packed flags; the delay follows in hundredths of a second, low byte first.
    // 70000 ms is stored as 7000, or 0x1B58, so as 0x58 and 0x1B. The casts keep bytes of 0x80 and
    // above from turning negative.
    return std::uint8_t(d[1]) | (std::uint8_t(d[2]) << 8);
}

struct Decoder {
    // Used as the suffix of test names, where GoogleTest accepts letters and digits but no spaces
    // or dashes.
    const char* name;
    Decoded (*decode)(const fs::path&);
};

// The suites instantiated with this table run once per entry, so a decoder added here takes part
// in them without further changes.
inline const Decoder kDecoders[] = {{"libvips", DecodeWithVips}, {"Pillow", DecodeWithPillow}};

// ---- Photo-like pages for the quality settings and the size search ----

// Photo-like pages: a noisy gradient that stays, with a bright box that moves along a page.
inline RgbPicture Scene(int width, int height, int page) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A hash of the position, from -8 to 8. It leaves the page out, so the background is
            // identical on every page, and unsigned arithmetic lets the products wrap in a defined
            // way.
            const int noise =
                int((std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u) % 17u) - 8;
            // A box of 20 by 20 pixels that moves 8 to the right per page, so neighbouring
            // positions overlap by 12 columns. From one page to the next, just the pixels it
            // leaves or enters change.
            const bool box = x >= 8 * page && x < 8 * page + 20 && y >= 10 && y < 30;
            const auto channel = [&](double value) {
                // Clamps before narrowing: at x = 0 a noise of -8 would otherwise wrap to 248 and
                // put a bright speck in the dark edge.
                return std::uint8_t(std::clamp(int(value) + noise, 0, 255));
            };
            picture.rgb.push_back(box ? 250 : channel(255.0 * x / width));
            picture.rgb.push_back(box ? 240 : channel(255.0 * y / height));
            picture.rgb.push_back(box ? 20 : channel(128 + 100 * std::sin(0.05 * (x + y))));
        }
    }
    return picture;
}

inline std::vector<RgbPicture> Scenes(int count, int width, int height) {
    std::vector<RgbPicture> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(Scene(width, height, i));
    return pictures;
}

inline GifSettings WithQuality(int width, int height, GifQuality quality) {
    GifSettings settings{width, height, 0};
    settings.quality = quality;
    return settings;
}

inline std::size_t DistinctColours(const RgbPicture& picture) {
    // Packs the three bytes into one 24-bit key, so equal keys mean equal colours. The loop
    // expects whole triples.
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
        colours.insert(std::uint32_t(picture.rgb[i]) << 16 | picture.rgb[i + 1] << 8 |
                       picture.rgb[i + 2]);
    return colours.size();
}

}  // namespace test::gifpages
