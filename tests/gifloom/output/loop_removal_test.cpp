// Loop removal: exactly the 19 bytes of the block behind the colour table, or nothing at all.
#include "gifloom/output/loop_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "gifloom/imaging/gif/gif_writer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZeroWrites.h"

namespace {

using output::LoopRemoval;
using output::RemoveLoopBlock;
using test::gif::BuildGif;
using test::gif::GifSpec;
namespace fs = std::filesystem;

// Runs RemoveLoopBlock on GIF files written to a temporary folder and compares what is on disk
// afterwards byte for byte. Two parameterised suites hold the table cases: files that lose the 19
// bytes of the loop block, and files that must come back untouched with a given outcome. The
// single tests after them cover opening, locking, permissions, links, failing writes and a file
// made by the real GIF writer. Several tests also list the folder, so that a temporary file left
// beside the GIF fails them.
std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Takes the bytes by value, so the caller's original stays whole for comparison. The 19 bytes are
// 3 of extension header, 11 of identifier and 5 of sub-block with its terminator; an offset past
// the end makes erase throw.
std::string WithoutLoopBlock(std::string bytes, std::size_t offset) {
    return bytes.erase(offset, 19);
}

// The expected offset is written out by hand instead of being taken from LoopOffset, so the
// builder's arithmetic is checked as well.
struct RemovedCase {
    const char* name;
    GifSpec spec;
    std::size_t expectedOffset;
};

GifSpec Spec(int globalTableBits, int frames = 3, std::uint16_t loopCount = 0) {
    GifSpec spec;
    spec.globalTableBits = globalTableBits;
    spec.frames = frames;
    spec.loopCount = loopCount;
    return spec;
}

class LoopBlockRemoved : public testing::TestWithParam<RemovedCase> {};

TEST_P(LoopBlockRemoved, CutsExactlyTheNineteenBytesBehindTheColourTable) {
    const RemovedCase& c = GetParam();
    // Stops the case when the builder and the table disagree, since the comparison below would
    // then cut at the wrong place.
    ASSERT_EQ(test::gif::LoopOffset(c.spec), c.expectedOffset);
    test::TempFolder folder;
    const std::string original = BuildGif(c.spec);
    const fs::path path = folder.Write("anim.gif", original);

    EXPECT_EQ(RemoveLoopBlock(path.string()), LoopRemoval::kRemoved);

    const std::string after = test::ReadFile(path);
    EXPECT_EQ(after.size(), original.size() - 19);
    EXPECT_EQ(after, WithoutLoopBlock(original, c.expectedOffset));
    // Walking the result shows that the blocks still follow one another and that the trailer is
    // the last byte, so no tail of the longer original is left behind it.
    const test::gif::GifLayout layout = test::gif::WalkGif(after);
    EXPECT_TRUE(layout.endsWithTrailer);
    for (const auto& block : layout.blocks) EXPECT_NE(block.identifier, "NETSCAPE2.0");
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"anim.gif"});
}

// Each offset is the 13 bytes of header and screen descriptor plus 3 bytes for each of the 2^(N+1)
// colours: N=1 gives 4 colours and 12 bytes, N=2 gives 8 and 24, N=7 gives 256 and 768, hence 781.
// N=-1 has no table, so the block starts at 13.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LoopBlockRemoved,
    testing::Values(RemovedCase{"ThreePagesSmallTable", Spec(1), 13 + 12},
                    RemovedCase{"NoGlobalTable", Spec(-1), 13},
                    RemovedCase{"FullTable", Spec(7), 781},
                    RemovedCase{"LoopCountNotExamined", Spec(2, 3, 5), 13 + 24},
                    // Nothing but the trailer behind the block: the trailer moves up to it.
                    RemovedCase{"BlockLastBeforeTrailer", Spec(1, 0), 13 + 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds finished bytes instead of a GifSpec, because some cases are cut short or are no GIF at
// all.
struct UnchangedCase {
    const char* name;
    std::string bytes;
    LoopRemoval outcome;
};

std::string Built(GifSpec spec) {
    return BuildGif(spec);
}

GifSpec Version(const std::string& version) {
    GifSpec spec;
    spec.version = version;
    return spec;
}

// The loop block is still in the file, behind the given block. The cases built with this therefore
// expect kNoLoopBlock although a search of the whole file would find one.
GifSpec BlockFirst(const std::string& block) {
    GifSpec spec;
    spec.beforeLoop = block;
    return spec;
}

GifSpec LoopAfterFrames() {
    GifSpec spec;
    spec.loopLast = true;
    return spec;
}

GifSpec NoLoop() {
    GifSpec spec;
    spec.loop = false;
    return spec;
}

std::string Cut(const std::string& bytes, std::size_t size) {
    return bytes.substr(0, size);
}

// The second literal holds zero bytes, so its length must be given; without it the string would
// end after two bytes. The identifier has the 11 bytes that 0x0B announces, which leaves only its
// text to tell this block from a loop block.
std::string OtherApplication() {
    return std::string("\x21\xFF\x0B", 3) + "XMP DataXMP" + std::string("\x03\x01\x00\x00\x00", 5);
}

// Differs from an endless loop block in a single byte, the 2 behind the length 3, so a match on
// the identifier alone would wrongly remove it.
std::string NetscapeBuffering() {  // the same identifier with sub-block id 2
    return std::string("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + std::string("\x03\x02\x00\x00\x00", 5);
}

class LoopBlockKept : public testing::TestWithParam<UnchangedCase> {};

TEST_P(LoopBlockKept, LeavesTheFileByteForByte) {
    const UnchangedCase& c = GetParam();
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", c.bytes);
    EXPECT_EQ(RemoveLoopBlock(path.string()), c.outcome);
    EXPECT_EQ(test::ReadFile(path), c.bytes);
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"anim.gif"});
}

// The default spec has a 4-colour table, so the block takes bytes 25 to 43 and the first frame
// starts at 44.
const std::string kLooping = BuildGif(GifSpec{});  // block at 25

// The cuts end the file at different stages of reading: 9 lies within the first 13 bytes, 20
// within the table that ends at 25, 35 inside the block, and 43 one byte before its end. The JPEG
// start has only 11 bytes and still counts as kNotGif, so a wrong signature outweighs a short
// file, while an empty file counts as ending early.
INSTANTIATE_TEST_SUITE_P(
    Files, LoopBlockKept,
    testing::Values(
        UnchangedCase{"OlderVersion87a", Built(Version("GIF87a")), LoopRemoval::kGif87a},
        UnchangedCase{"LowerCaseSignature", Built(Version("gif89a")), LoopRemoval::kNotGif},
        UnchangedCase{"Jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11),
                      LoopRemoval::kNotGif},
        UnchangedCase{"CommentFirst", Built(BlockFirst(test::gif::CommentBlock("hi"))),
                      LoopRemoval::kNoLoopBlock},
        UnchangedCase{"GraphicControlFirst", Built(BlockFirst(test::gif::GraphicControl(5))),
                      LoopRemoval::kNoLoopBlock},
        UnchangedCase{"LoopBlockAfterTheFrames", Built(LoopAfterFrames()),
                      LoopRemoval::kNoLoopBlock},
        UnchangedCase{"NoLoopBlock", Built(NoLoop()), LoopRemoval::kNoLoopBlock},
        UnchangedCase{"OtherApplicationBlock", Built(BlockFirst(OtherApplication())),
                      LoopRemoval::kNoLoopBlock},
        UnchangedCase{"NetscapeBufferingBlock", Built(BlockFirst(NetscapeBuffering())),
                      LoopRemoval::kNoLoopBlock},
        UnchangedCase{"EndsInsideTheBlock", Cut(kLooping, 25 + 10), LoopRemoval::kEndsEarly},
        UnchangedCase{"EndsOneByteShortOfTheBlock", Cut(kLooping, 25 + 18),
                      LoopRemoval::kEndsEarly},
        UnchangedCase{"EndsInsideTheColourTable", Cut(kLooping, 20), LoopRemoval::kEndsEarly},
        UnchangedCase{"EndsInsideTheScreenDescriptor", Cut(kLooping, 9), LoopRemoval::kEndsEarly},
        UnchangedCase{"Empty", "", LoopRemoval::kEndsEarly}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopRemovalOpen, MissingFileSaysWhy) {
    test::TempFolder folder;
    std::error_code why;
    EXPECT_EQ(RemoveLoopBlock((folder / "none.gif").string(), &why), LoopRemoval::kCannotOpen);
    EXPECT_EQ(why, std::errc::no_such_file_or_directory);
}

TEST(LoopRemovalOpen, FolderIsNotOpened) {
    test::TempFolder folder;
    fs::create_directory(folder / "dir.gif");
    EXPECT_EQ(RemoveLoopBlock((folder / "dir.gif").string()), LoopRemoval::kCannotOpen);
}

TEST(LoopRemovalOpen, FileLockedByAnotherUserStaysUnchanged) {
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", kLooping);
    // A flock lock belongs to the open file description, so this descriptor conflicts with the one
    // RemoveLoopBlock opens even though both are in the same process.
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::error_code why;
    EXPECT_EQ(RemoveLoopBlock(path.string(), &why), LoopRemoval::kCannotOpen);
    // This is the code of a lock attempt that does not wait. A waiting attempt would hang the
    // test, because the lock is held until after the call.
    EXPECT_EQ(why, std::errc::resource_unavailable_try_again);
    ::close(other);
    EXPECT_EQ(test::ReadFile(path), kLooping);
}

TEST(LoopRemovalOpen, ReadOnlyFileStaysUnchanged) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write to any file";
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", kLooping);
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_EQ(RemoveLoopBlock(path.string()), LoopRemoval::kCannotOpen);
    EXPECT_EQ(test::ReadFile(path), kLooping);
}

TEST(LoopRemovalReplace, KeepsPermissionsAndSymbolicLinks) {
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", kLooping);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(path, folder / "link.gif");

    // Runs through the link, so both the link and the file it points to can be checked afterwards.
    ASSERT_EQ(RemoveLoopBlock((folder / "link.gif").string()), LoopRemoval::kRemoved);

    // Renaming a new file over the given name would turn the link into a plain file and leave its
    // target with the loop block.
    EXPECT_TRUE(fs::is_symlink(folder / "link.gif"));
    EXPECT_EQ(test::ReadFile(path), WithoutLoopBlock(kLooping, 25));
    // Mode 0640 has to carry over, whatever mode a newly created file would get.
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(LoopRemovalReplace, FailedWriteThrowsAndLeavesTheFileWhole) {
    test::TempFolder folder;
    GifSpec spec;
    spec.frames = 200;
    const std::string original = BuildGif(spec);
    const fs::path path = folder.Write("anim.gif", original);
    {
        // The result would be only 19 bytes shorter than the original, far above half its size, so
        // the limit stops the write partway. The limit ends with the inner scope, before the file
        // and folder are examined.
        test::FileSizeLimit limit(original.size() / 2);
        EXPECT_THROW(RemoveLoopBlock(path.string()), std::system_error);
    }
    EXPECT_EQ(test::ReadFile(path), original);
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"anim.gif"});
}

TEST(LoopRemovalReplace, AWriteThatTakesNothingIsAnError) {
    test::TempFolder folder;
    const std::string original = BuildGif(GifSpec{});
    const fs::path path = folder.Write("anim.gif", original);
    {
        test::ZeroWrites zero;
        EXPECT_THROW(RemoveLoopBlock(path.string()), std::system_error);
        // Exactly one answer of zero is expected: the removal has to give up at the first one, as
        // a loop that tried again might never end.
        EXPECT_EQ(zero.Answered(), 1);
    }
    EXPECT_EQ(test::ReadFile(path), original);
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"anim.gif"});
}

// Fills the rgb bytes with three per pixel and no padding between rows, so 32x24 gives 2304 bytes.
imaging::RgbPicture SolidPicture(int width, int height, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b) {
    imaging::RgbPicture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {r, g, b});
    return picture;
}

TEST(LoopRemovalOfSavedAnimation, ThreePagesLoseExactlyTheBlock) {
    test::TempFolder folder;
    const fs::path path = folder / "saved.gif";
    std::vector<imaging::GifPageSource> pages;
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The lambda copies i, because the sources stay in the vector after the loop variable is
        // gone. The pages get the colours (0, 255, 7), (80, 175, 7) and (160, 95, 7), so no two
        // are alike.
        pages.push_back({[i] { return SolidPicture(32, 24, 80 * i, 255 - 80 * i, 7); }, 500});
    }
    imaging::WriteAnimatedGif(path.string(), pages, {32, 24, 0});
    const std::string saved = test::ReadFile(path);
    const test::gif::GifLayout before = test::gif::WalkGif(saved);
    // These are ASSERTs because the first block is read right after, which an empty list would not
    // allow.
    ASSERT_FALSE(before.blocks.empty());
    ASSERT_EQ(before.blocks[0].identifier, "NETSCAPE2.0");
    // The offset comes from the walk, since the writer and not a GifSpec decides how large the
    // colour table is.
    const std::size_t p = before.blocks[0].offset;

    ASSERT_EQ(RemoveLoopBlock(path.string()), LoopRemoval::kRemoved);

    const std::string after = test::ReadFile(path);
    EXPECT_EQ(after, WithoutLoopBlock(saved, p));
    const test::gif::GifLayout layout = test::gif::WalkGif(after);
    EXPECT_TRUE(layout.endsWithTrailer);
    int images = 0;
    for (const auto& block : layout.blocks) {
        EXPECT_NE(block.kind, test::gif::Block::kApplication);
        // The comparison adds 1 for an image and 0 for any other block.
        images += block.kind == test::gif::Block::kImage;
    }
    EXPECT_EQ(images, 3);
    // A second run finds no block and changes nothing.
    EXPECT_EQ(RemoveLoopBlock(path.string()), LoopRemoval::kNoLoopBlock);
    EXPECT_EQ(test::ReadFile(path), after);
}

}  // namespace
