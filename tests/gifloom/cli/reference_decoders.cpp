// The pages of a GIF as Pillow, ImageMagick, ffmpeg and libvips compose them, each run as a
// program.
#include "tests/gifloom/cli/reference_decoders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempFolder.h"

namespace test {

// Shell command templates that make four decoders write a GIF's pages as bare 8-bit RGBA, and the
// code that runs one and cuts its output into pixels. Decode puts the quoted paths in place of
// FILE and RAW, runs the command, then splits the raw file by the page size its caller gives. The
// raw bytes carry no header, so width and height must be those of the GIF.
const std::array<Decoder, 4> kDecoders = {{
    {"Pillow",
     "/usr/bin/python3 -c 'import sys\n"
     "from PIL import Image, ImageSequence\n"
     "with open(sys.argv[2], \"wb\") as out:\n"
     "    for frame in ImageSequence.Iterator(Image.open(sys.argv[1])):\n"
     "        out.write(frame.convert(\"RGBA\").tobytes())' FILE RAW"},
    {"ImageMagick", "convert FILE -coalesce -depth 8 RGBA:RAW"},
    {"ffmpeg",
     "ffmpeg -v error -nostdin -y -i FILE -fps_mode passthrough -f rawvideo -pix_fmt rgba RAW"},
    // libvips gives three bands where no page has a clear pixel; RAW ends in .raw, which
    // vips saves as bare pixels.
    {"libvips",
     "sh -c 'if [ \"$(vipsheader -f bands \"$0[n=-1]\")\" = 3 ]; "
     "then vips bandjoin_const \"$0[n=-1]\" \"$1\" 255; else vips copy \"$0[n=-1]\" \"$1\"; fi' "
     "FILE RAW"},
}};

std::string Describe(const Pixel& pixel) {
    return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," +
           std::to_string(pixel[2]) + "," + std::to_string(pixel[3]);
}

std::vector<std::vector<Pixel>> Decode(const Decoder& decoder, const std::string& gif, int width,
                                       int height) {
    TempFolder work;
    const std::string raw = (work / "pages.raw").string();
    std::string command = decoder.command;
    // Only the first FILE is replaced, so a template names it once; the libvips one reuses it as
    // $0.
    command.replace(command.find("FILE"), 4, "'" + gif + "'");
    command.replace(command.find("RAW"), 3, "'" + raw + "'");
    EXPECT_EQ(std::system(command.c_str()), 0) << decoder.name << " could not decode " << gif;
    const std::string bytes = ReadFile(raw);
    std::vector<std::vector<Pixel>> pages;
    const std::size_t pageBytes = std::size_t(width) * height * 4;
    // A tail shorter than a page is dropped: at 2x1 a page is 8 bytes, so 20 bytes give two pages.
    for (std::size_t at = 0; at + pageBytes <= bytes.size(); at += pageBytes) {
        std::vector<Pixel>& page = pages.emplace_back();
        // Through uint8_t, since a signed char would turn 255 into -1 in Pixel's ints.
        for (std::size_t i = at; i < at + pageBytes; i += 4)
            page.push_back({std::uint8_t(bytes[i]), std::uint8_t(bytes[i + 1]),
                            std::uint8_t(bytes[i + 2]), std::uint8_t(bytes[i + 3])});
    }
    return pages;
}

}  // namespace test
