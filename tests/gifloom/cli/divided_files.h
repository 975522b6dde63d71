// What the divide, burst and grid tests share: the files in a folder, pixels to compare, a picture
// that tells each pixel's place, and a fixture with a folder to write into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/support/TempFolder.h"

namespace test {

// The names of the files in folder, sorted; none when it does not exist.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);
// The pixels as 8-bit RGB rows, alpha flattened onto black.
std::vector<std::uint8_t> PixelsOf(const vips::VImage& image);
std::vector<std::uint8_t> PixelsOf(const std::filesystem::path& file);
// Every pixel tells where it is, so that a piece cut from the wrong place cannot pass.
vips::VImage Positions(int width, int height);

// Each command line of cases (of one command) is a usage error: exit status 2, the command's
// own help named, and no folder "d", which each names as DIR, made.
void ExpectUsageErrorsWriteNothing(const std::vector<std::vector<std::string>>& cases);

class DividedFilesTest : public ::testing::Test {
protected:
    imaging::PictureEngine starter;  // starts the picture library for the test's own reads
    TempFolder folder;
    std::filesystem::path out = folder / "out";
};

}  // namespace test
