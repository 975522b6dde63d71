// Save: the writability check that changes nothing, and the GIF that replaces its target
// whole, with or without its loop block, within a size or not at all.
#include "gifloom/output/save_animation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

#include <vips/vips8>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Saves a three-page animation through SaveAnimation and SaveAnimationWithin and reads the target
// back to judge its loop block, its size and what else lies in the folder. The fixture writes its
// page pictures into that same folder, so they belong to the expected names; these are compared as
// sets, because a directory has no fixed order. Saves that fail or do not fit must leave an old
// file as it was. The last test covers ProveWritable and IsReadOnlyFile, which must leave the
// folder's files alone.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Looks for the identifier anywhere in the raw bytes without walking the blocks; an 11-byte match
// by chance in the pixel data is very unlikely.
bool HasLoopBlock(const fs::path& path) {
    return test::ReadFile(path).find("NETSCAPE2.0") != std::string::npos;
}

// The fixture has the same name as the function under test, so the tests must write
// output::SaveAnimation to reach the function.
class SaveAnimation : public testing::Test {
protected:
    // Three noisy pages, looping as the window assembles them for Save.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            // Scaling and shifting the one-band noise by three-element vectors makes three bands
            // of it, which are then marked as sRGB. The first band is shifted by 10 * i, so the
            // pages differ in tone.
            const fs::path page = folder / ("page" + std::to_string(i) + ".png");
            (vips::VImage::gaussnoise(60, 40) * std::vector<double>{1, 0.6, 0.3} +
             std::vector<double>{10.0 * i, 50, 90})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .pngsave(page.c_str());
            source.LoadFromFile(page.string());
            source.ConvertColors(24);
            source.SetPageDelay(100);
            pages.InsertPage(-1, source.PictureHandle());
        }
        pages.SetLoopPlayback(true);
    }

    imaging::PictureEngine source, pages;
    test::TempFolder folder;
    // Must stay below folder: members are initialised in the order of declaration, and this one
    // uses the folder.
    fs::path target = folder / "out.gif";
};

TEST_F(SaveAnimation, WritesTheLoopBlockOnlyWhenRepeatingAndLeavesNothingBeside) {
    output::SaveAnimation(pages, target.string(), true);
    EXPECT_TRUE(HasLoopBlock(target));
    const std::uintmax_t looping = fs::file_size(target);
    output::SaveAnimation(pages, target.string(), false);
    EXPECT_FALSE(HasLoopBlock(target));
    // Only the block may make the difference, so the frames have to encode to the same size in
    // both saves.
    EXPECT_EQ(fs::file_size(target), looping - 19);
    EXPECT_EQ(NamesIn(folder.path()),
              (std::set<std::string>{"out.gif", "page0.png", "page1.png", "page2.png"}));
}

// The file that plays once is written as it stays, never with a loop block cut out
// afterwards: it needs no more room than itself, and a count is written, not patched in.
TEST_F(SaveAnimation, WritesTheLoopBlockAsAskedIntoNoMoreRoomThanTheFileTakes) {
    output::SaveAnimation(pages, target.string(), false);
    const std::string once = test::ReadFile(target);
    fs::remove(target);
    {
        // The limit is exactly the finished size. Writing the loop block first and cutting it out
        // later would need 19 bytes more and fail here.
        test::FileSizeLimit limit(once.size());
        ASSERT_NO_THROW(output::SaveAnimation(pages, target.string(), false));
    }
    EXPECT_EQ(test::ReadFile(target), once);

    output::SaveAnimation(pages, target.string(), true, {}, {}, 5);
    const std::string counted = test::ReadFile(target);
    const std::size_t at = counted.find("NETSCAPE2.0");
    ASSERT_NE(at, std::string::npos);
    // Behind the 11 bytes of the identifier come the sub-block's length and its id, so the count
    // starts at 13. It is stored low byte first: 5 reads as 05 00.
    EXPECT_EQ(counted.substr(at + 13, 2), std::string("\x05\x00", 2));
    EXPECT_EQ(counted.size(), once.size() + 19);
}

TEST_F(SaveAnimation, AFailureLeavesTheOldFileAsItWasAndNothingBeside) {
    folder.Write("out.gif", "the old file");
    const std::set<std::string> before = NamesIn(folder.path());
    // No page is ever put into this engine, which is what makes the save throw.
    imaging::PictureEngine empty;
    EXPECT_THROW(output::SaveAnimation(empty, target.string(), true), imaging::ImagingError);
    EXPECT_EQ(test::ReadFile(target), "the old file");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

TEST_F(SaveAnimation, WithinALimitAFileThatPlaysOnceHasNoBlockToCountAndNothingFitsWritesNothing) {
    output::SaveAnimation(pages, target.string(), false);
    const std::uintmax_t once = fs::file_size(target);
    fs::remove(target);
    // The limit is the exact size of the same file saved without a limit. Reserving 19 bytes for a
    // block that is not written would make it look too large.
    const imaging::GifFit fit = output::SaveAnimationWithin(pages, target.string(), false, once);
    EXPECT_TRUE(fit.fits);
    EXPECT_EQ(fit.bytes, fs::file_size(target));
    EXPECT_LE(fit.bytes, once);
    EXPECT_FALSE(HasLoopBlock(target));

    folder.Write("out.gif", "the old file");
    // Header, screen descriptor and loop block alone take 32 of the 50 bytes, which leaves too
    // little for three frames. The result still reports a size, one above the limit.
    const imaging::GifFit none = output::SaveAnimationWithin(pages, target.string(), true, 50);
    EXPECT_FALSE(none.fits);
    EXPECT_GT(none.bytes, 50u);
    EXPECT_EQ(test::ReadFile(target), "the old file");
}

TEST_F(SaveAnimation, ProvingATargetWritableChangesNothing) {
    EXPECT_NO_THROW(output::ProveWritable(target.string()));
    EXPECT_FALSE(fs::exists(target));

    const fs::path readOnly = folder.Write("read-only.gif", "keep");
    fs::permissions(readOnly, fs::perms::owner_read);
    EXPECT_TRUE(output::IsReadOnlyFile(readOnly.string()));
    // A file that does not exist does not count as read-only.
    EXPECT_FALSE(output::IsReadOnlyFile(target.string()));
    // Caught by hand because the error code is checked too, which EXPECT_THROW cannot do.
    try {
        output::ProveWritable(readOnly.string());
        ADD_FAILURE() << "a read-only file passed";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
    }
    EXPECT_EQ(test::ReadFile(readOnly), "keep");

    const fs::path missingFolder = folder / "missing" / "out.gif";
    EXPECT_THROW(output::ProveWritable(missingFolder.string()), std::system_error);
    // The check may not create the folder that is missing either.
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(NamesIn(folder.path()),
              (std::set<std::string>{"page0.png", "page1.png", "page2.png", "read-only.gif"}));
}

}  // namespace
