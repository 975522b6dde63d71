// The divide and burst tests' shared helpers.
#include "tests/gifloom/cli/divided_files.h"

#include <algorithm>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"

namespace test {

// Gathers what the command tests compare: sorted file names, decoded RGB pixels, the outcome of
// wrong command lines, and a picture whose colours encode each pixel's position. A folder that
// does not exist gives an empty list, the same as an empty one.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectUsageErrorsWriteNothing(const std::vector<std::vector<std::string>>& cases) {
    // Each case needs at least the command's name, since args[0] and args.back() are read
    // unchecked.
    for (const auto& args : cases) {
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << args.size() << " " << args.back();
        EXPECT_NE(result.err.find("Try 'gifloom-cli " + args[0] + " --help'"), std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists("d"));
    }
}

std::vector<std::uint8_t> PixelsOf(const vips::VImage& image) {
    return test::ToRgb(image).rgb;
}

std::vector<std::uint8_t> PixelsOf(const std::filesystem::path& file) {
    return PixelsOf(vips::VImage::new_from_file(file.c_str()));
}

vips::VImage Positions(int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    // Red and green hold the low bytes of x and y, and blue separates the repeats: (300, 0) and
    // (44, 0) both have red 44, but blue 1 and 0.
    return (xy[0] & 255)
        .bandjoin(xy[1] & 255)
        .bandjoin((xy[0] / 256) + (xy[1] / 256) * 16)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace test
