// Deleting folders: everything inside goes, nothing a symbolic link points to is touched.
#include "platform/DeleteTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class DeleteTreeTest : public testing::Test {
protected:
    DeleteTreeTest() {
        folder_.Write("doomed/file.txt", "x");
        folder_.Write("doomed/.hidden", "x");
        folder_.Write("doomed/sub/deeper/file", "x");
        folder_.Write("outside/keep.txt", "keep");
        fs::create_symlink(folder_ / "outside", folder_ / "doomed/sub/link-to-folder");
        fs::create_symlink(folder_ / "outside/keep.txt", folder_ / "doomed/link-to-file");
        fs::create_symlink(folder_ / "nowhere", folder_ / "doomed/dangling");
    }
    test::TempFolder folder_;
};

TEST_F(DeleteTreeTest, FolderGoesWithEverythingInsideButNotWhatLinksPointTo) {
    std::string error;
    EXPECT_TRUE(DeleteTree(folder_ / "doomed", &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "doomed")));
    EXPECT_EQ(test::ReadFile(folder_ / "outside/keep.txt"), "keep");
}

TEST_F(DeleteTreeTest, LinkToAFolderIsRemovedAsALink) {
    EXPECT_TRUE(DeleteTree(folder_ / "doomed/sub/link-to-folder"));
    EXPECT_FALSE(fs::is_symlink(folder_ / "doomed/sub/link-to-folder"));
    EXPECT_TRUE(fs::exists(folder_ / "outside/keep.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "doomed/sub/deeper/file"));
}

TEST_F(DeleteTreeTest, WriteProtectedSubfolderIsStillEmptied) {
    ASSERT_EQ(chmod((folder_ / "doomed/sub/deeper").c_str(), 0555), 0);
    EXPECT_TRUE(DeleteTree(folder_ / "doomed/"));
    EXPECT_FALSE(fs::exists(folder_ / "doomed"));
}

TEST_F(DeleteTreeTest, MissingPathCountsAsDeletedAndFileGoesAlone) {
    EXPECT_TRUE(DeleteTree(folder_ / "absent"));
    EXPECT_TRUE(DeleteTree(folder_ / "absent/below"));
    EXPECT_TRUE(DeleteTree(folder_ / "doomed/file.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "doomed/file.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "doomed/.hidden"));
}

TEST_F(DeleteTreeTest, FailureIsReportedByPath) {
    std::string error;
    EXPECT_FALSE(DeleteTree(folder_ / "doomed/file.txt/below", &error));
    EXPECT_NE(error.find("file.txt"), std::string::npos) << error;
    if (geteuid() == 0) return;  // root may unlink in a write-protected folder
    ASSERT_EQ(chmod(folder_.path().c_str(), 0555), 0);
    error.clear();
    EXPECT_FALSE(DeleteTree(folder_ / "outside", &error));
    chmod(folder_.path().c_str(), 0755);
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

TEST_F(DeleteTreeTest, FolderContentsGoAndTheFolderStays) {
    std::string error;
    EXPECT_TRUE(DeleteFolderContents(folder_ / "doomed", &error)) << error;
    EXPECT_TRUE(fs::is_directory(folder_ / "doomed"));
    EXPECT_TRUE(fs::is_empty(folder_ / "doomed"));
    EXPECT_EQ(test::ReadFile(folder_ / "outside/keep.txt"), "keep");
    EXPECT_TRUE(DeleteFolderContents(folder_ / "absent"));
}

TEST_F(DeleteTreeTest, FolderContentsOfALinkAreNotTouched) {
    std::string error;
    EXPECT_FALSE(DeleteFolderContents(folder_ / "doomed/sub/link-to-folder", &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(folder_ / "outside/keep.txt"));
}

}  // namespace
