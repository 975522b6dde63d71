// Deleting folders: everything inside goes, nothing a symbolic link points to is touched.
#include "platform/DeleteTree.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Builds a small tree with hidden files, nested folders and three symbolic links, then deletes
// parts of it and checks both what went and what stayed. DeleteTree removes the path itself, while
// DeleteFolderContents empties a folder and keeps it. The "outside" folder is the witness: links
// inside the doomed tree lead to it, so a deletion that followed one would damage it. Where
// permissions matter, the outcome depends on the user, so RemoveAsOwner runs the deletion without
// superuser rights.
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
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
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
    // Without write permission on the folder, its owner cannot remove the file in it until the
    // permission is given back.
    ASSERT_EQ(chmod((folder_ / "doomed/sub/deeper").c_str(), 0555), 0);
    EXPECT_TRUE(DeleteTree(folder_ / "doomed/"));
    EXPECT_FALSE(fs::exists(folder_ / "doomed"));
}

TEST_F(DeleteTreeTest, MissingPathCountsAsDeletedAndFileGoesAlone) {
    EXPECT_TRUE(DeleteTree(folder_ / "absent"));
    // Here the parent is missing as well, which counts as deleted just the same.
    EXPECT_TRUE(DeleteTree(folder_ / "absent/below"));
    EXPECT_TRUE(DeleteTree(folder_ / "doomed/file.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "doomed/file.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "doomed/.hidden"));
}

TEST_F(DeleteTreeTest, FailureIsReportedByPath) {
    std::string error;
    // The parent is a file, not a missing folder, so this is an error and does not count as
    // already deleted.
    EXPECT_FALSE(DeleteTree(folder_ / "doomed/file.txt/below", &error));
    EXPECT_NE(error.find("file.txt"), std::string::npos) << error;
    if (geteuid() == 0) return;  // root may unlink in a write-protected folder
    // Removing a name needs write permission on the folder that holds it, so "outside" cannot go
    // although it is writable itself.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0555), 0);
    error.clear();
    EXPECT_FALSE(DeleteTree(folder_ / "outside", &error));
    // Given back before the next check, so that the temporary folder can be cleaned up whatever
    // the outcome.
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

// Runs remove as an ordinary user, the owner of folder and all in it; the superuser would
// never be refused, so it hands the folder to "nobody" and runs remove in a child as them.
bool RemoveAsOwner(const fs::path& folder, const std::function<bool()>& remove) {
    if (geteuid() != 0) return remove();
    constexpr uid_t kNobody = 65534;
    // lchown changes a link itself and not what it points to, so nothing outside the folder
    // changes hands.
    lchown(folder.c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        lchown(entry.path().c_str(), kNobody, kNobody);
    const pid_t child = fork();
    if (child == 0) {
        // The steps are joined so that remove runs only once all rights are given up; groups go
        // first, as they cannot be changed after setuid.
        const bool ok =
            setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && remove();
        // The child has its own copy of memory, so the exit code is the only way the result gets
        // back.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DeleteFolderContents, AFolderOpenedUpToBeEmptiedGetsItsRightsBack) {
    // Made below /tmp, which every user may enter, so that an ordinary user reaches it.
    std::string made = "/tmp/delete-tree-rights-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string itself, so "made" holds the real
    // path afterwards.
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const fs::path root = made;
    const fs::path cache = root / "LcCache";
    fs::create_directories(cache / "sub");
    std::ofstream(cache / "a.jpg") << "x";
    std::ofstream(cache / "sub/b.jpg") << "x";
    // Permissions are taken away only after the files are written, since 0500 and 0551 both leave
    // the owner unable to add any.
    ASSERT_EQ(chmod((cache / "sub").c_str(), 0500), 0);
    ASSERT_EQ(chmod(cache.c_str(), 0551), 0);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);

    EXPECT_TRUE(RemoveAsOwner(root, [&] { return DeleteFolderContents(cache); }));
    EXPECT_TRUE(fs::is_empty(cache));
    struct stat info {};
    ASSERT_EQ(stat(cache.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits, which must be exactly the 0551
    // set above.
    EXPECT_EQ(info.st_mode & 07777, 0551u);
    fs::remove_all(root);
}

TEST_F(DeleteTreeTest, FolderContentsOfALinkAreNotTouched) {
    std::string error;
    // Unlike DeleteTree, which removes a link as a link, emptying one is refused.
    EXPECT_FALSE(DeleteFolderContents(folder_ / "doomed/sub/link-to-folder", &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(folder_ / "outside/keep.txt"));
}

}  // namespace
