// FlashPix pictures in the editor: working copies handed over at start, and Add.
#include <gtest/gtest.h>

#include <filesystem>

#include "gifloom/document/GifloomDoc.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/gifloom/imaging/flashpix_writer.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Writes small FlashPix pictures into the test's folder and checks how the editor takes them in by
// its two ways. A path handed over at start ends up as an entry for a copy in the temp directory,
// listed under the copy's name; Add lists the user's own path and name.
class FlashPixEntries : public test::EditorTest {
protected:
    std::string Fpx(const std::string& name, int width, int height) const {
        return folder
            .Write(name, test::fpx::BuildFlashPix(test::fpx::Solid(width, height, 0, 0, 255)))
            .string();
    }
};

TEST_F(FlashPixEntries, AWorkingCopyHandedOverAtStartIsListedAndPreviewed) {
    const std::string photo = Fpx("photo.fpx", 120, 90);
    Start(photo);
    ASSERT_EQ(List().GetCount(), 1);
    const fs::path copy = PathOf(0);
    EXPECT_NE(copy, fs::path(photo));
    EXPECT_EQ(copy.parent_path(), env.TempDir());
    EXPECT_EQ(Entries(), Names{copy.filename().string()});
    EXPECT_TRUE(boxes.shown.empty());

    EXPECT_EQ(View().LastPreviewedIndex, 0);
    const imaging::PictureEngine& shown = Preview().Engine();
    ASSERT_EQ(shown.PictureWidth(), 120);
    EXPECT_EQ(shown.PictureHeight(), 90);
    const imaging::RgbPicture pixels = shown.RenderPage(0, 120, 90);
    // The picture was built solid blue, so the first pixel's red (offset 0) is 0 and its blue
    // (offset 2) is 255. A swapped channel order would fail here.
    EXPECT_EQ(pixels.rgb[0], 0);
    EXPECT_EQ(pixels.rgb[2], 255);
}

TEST_F(FlashPixEntries, AddTakesTheUsersOwnFile) {
    Start();
    const std::string photo = Fpx("photo.fpx", 64, 48);
    Add(photo);
    EXPECT_EQ(Entries(), Names{"photo.fpx"});
    EXPECT_EQ(PathOf(0), photo);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 64);
}

}  // namespace
