// The temporary folder and reserved temporary names.
#include "platform/temp_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Checks the temporary folder's path and the reservation of file names. Without a number,
// GetTempFileName picks a free one, creates an empty file under it and returns the name; with a
// number it only forms the name and leaves the disk alone. The test that uses up the numbers
// relies on both behaviours. The fixture gives each of its tests a new folder, so numbers taken in
// one don't count in another.
TEST(GetTempPath, IsTmpdirWithATrailingSeparatorElseTmp) {
    {
        test::ScopedEnv tmp("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(GetTempPath(), "/var/tmp/x/");
    }
    {
        test::ScopedEnv tmp("TMPDIR", "/var/tmp/x/");
        EXPECT_EQ(GetTempPath(), "/var/tmp/x/");
    }
    {
        test::ScopedEnv tmp("TMPDIR", "");
        EXPECT_EQ(GetTempPath(), "/tmp/");
    }
}

class GetTempFileNameTest : public testing::Test {
protected:
    test::TempFolder folder;
};

TEST_F(GetTempFileNameTest, ReservesAnEmptyFileNamedFromPrefixAndHexNumber) {
    const std::string name = GetTempFileName(folder.path().string(), "Tmp");
    // Upper-case hex without leading zeros, so 1 to FFFF; 0 doesn't match.
    const std::regex pattern(folder.path().string() + "/Tmp[1-9A-F][0-9A-F]{0,3}[.]tmp");
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    ASSERT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    // A trailing separator on the folder is not doubled; only three prefix characters count.
    const std::string other = GetTempFileName(folder.path().string() + "/", "Animation");
    EXPECT_TRUE(std::regex_match(
        other, std::regex(folder.path().string() + "/Ani[1-9A-F][0-9A-F]{0,3}[.]tmp")))
        << other;
}

TEST_F(GetTempFileNameTest, NumbersAreNotReusedWhileTheirFilesExist) {
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        const std::string name = GetTempFileName(folder.path().string(), "Tmp");
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

TEST_F(GetTempFileNameTest, AnExistingFileIsNeverTakenOver) {
    // Every number but one is taken: the one left is found, and then there is none.
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        // With 2A as the only gap, the search has to end there wherever it starts.
        if (n == 0x2A) continue;
        const std::string name = GetTempFileName(folder.path().string(), "Tmp", n);
        // Passing a number creates nothing, so the test makes the file itself.
        close(open(name.c_str(), O_WRONLY | O_CREAT, 0600));
    }
    const std::string planted = GetTempFileName(folder.path().string(), "Tmp", 0x10);
    // This file is already there from the loop; its new content would show if a later call emptied
    // it.
    std::FILE* file = std::fopen(planted.c_str(), "w");
    std::fputs("keep", file);
    std::fclose(file);

    EXPECT_EQ(GetTempFileName(folder.path().string(), "Tmp"), (folder / "Tmp2A.tmp").string());
    // The call above took 2A, so all 65535 numbers are now in use. Clearing errno first proves
    // that EEXIST comes from the next call.
    errno = 0;
    EXPECT_EQ(GetTempFileName(folder.path().string(), "Tmp"), "");
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test::ReadFile(planted), "keep");
}

TEST_F(GetTempFileNameTest, NoNameInAFolderThatIsNotThere) {
    errno = 0;
    EXPECT_EQ(GetTempFileName((folder / "missing").string(), "Tmp"), "");
    EXPECT_EQ(errno, ENOENT);
    // A path that exists but is a plain file can't hold names either.
    const fs::path file = folder.Write("Lumicrate", "a file");
    EXPECT_EQ(GetTempFileName(file.string(), "Tmp"), "");
}

TEST_F(GetTempFileNameTest, AGivenNumberOnlyFormsTheName) {
    EXPECT_EQ(GetTempFileName(folder.path().string(), "Ani", 0x1F),
              (folder / "Ani1F.tmp").string());
    // Only the low 16 bits form the name: 0x1ABCD gives ABCD.
    EXPECT_EQ(GetTempFileName(folder.path().string(), "Ani", 0x1ABCD),
              (folder / "AniABCD.tmp").string());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
