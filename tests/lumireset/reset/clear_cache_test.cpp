// Clearing the cache folders: their contents go, the folders and anything linked stay.
#include "lumireset/reset/clear_cache.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lumireset/registry/RegistryAccess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class ClearCacheTest : public testing::Test {
protected:
    // The path goes into the user's version key, where ClearCacheFolders looks for it.
    void SetCachePath(const std::string& path) {
        ASSERT_TRUE(CRegistryAccess(UserVersion, "").SetString("CachePath", path));
    }
    // A folder holding a file, a hidden file, a sub-folder and links out of the cache.
    void Fill(const std::string& folder) {
        files_.Write("cache/" + folder + "/picture.jpg", "x");
        files_.Write("cache/" + folder + "/.hidden", "x");
        files_.Write("cache/" + folder + "/sub/inner/thumb.png", "x");
        // One link leads to a folder and sits at the top, the other leads to a file and sits a
        // level down. Following either while deleting would reach precious.txt.
        fs::create_symlink(files_ / "outside", files_ / ("cache/" + folder + "/linked-folder"));
        fs::create_symlink(files_ / "outside/precious.txt",
                           files_ / ("cache/" + folder + "/sub/linked-file"));
    }
    // The folder must still exist: one removed along with its contents does not count as emptied.
    bool Empty(const std::string& folder) {
        return fs::is_directory(files_ / folder) && fs::is_empty(files_ / folder);
    }

    test::IsolatedEnvironment env_;
    test::TempFolder files_;
    std::ostringstream errors_;
};

TEST_F(ClearCacheTest, BothFoldersAreEmptiedAndNothingOutsideIsTouched) {
    files_.Write("outside/precious.txt", "keep");
    Fill("LcCache");
    Fill("LcDevCache");
    // This file lies next to the two cache folders, so it shows that CachePath itself is not
    // emptied.
    files_.Write("cache/beside.txt", "x");
    SetCachePath((files_ / "cache").string());
    ClearCacheFolders(errors_);
    EXPECT_TRUE(Empty("cache/LcCache"));
    EXPECT_TRUE(Empty("cache/LcDevCache"));
    EXPECT_TRUE(fs::exists(files_ / "cache/beside.txt"));
    EXPECT_EQ(test::ReadFile(files_ / "outside/precious.txt"), "keep");
    // Removing links instead of following them is normal work and reports nothing.
    EXPECT_EQ(errors_.str(), "");
}

TEST_F(ClearCacheTest, MissingFirstFolderDoesNotStopTheSecond) {
    files_.Write("outside/precious.txt", "keep");
    Fill("LcDevCache");
    SetCachePath((files_ / "cache").string());
    ClearCacheFolders(errors_);
    EXPECT_TRUE(Empty("cache/LcDevCache"));
    // A missing cache folder is passed over, not created.
    EXPECT_FALSE(fs::exists(files_ / "cache/LcCache"));
}

TEST_F(ClearCacheTest, CacheFolderThatIsALinkIsNotFollowed) {
    files_.Write("outside/precious.txt", "keep");
    fs::create_directories(files_ / "cache");
    // Here the cache folder itself is the link, so emptying it by path would delete the contents
    // of "outside".
    fs::create_symlink(files_ / "outside", files_ / "cache/LcCache");
    Fill("LcDevCache");
    SetCachePath((files_ / "cache").string());
    ClearCacheFolders(errors_);
    EXPECT_EQ(test::ReadFile(files_ / "outside/precious.txt"), "keep");
    EXPECT_TRUE(Empty("cache/LcDevCache"));
    // The folder passed over is named in the messages, while the other one is still emptied.
    EXPECT_NE(errors_.str().find("LcCache"), std::string::npos) << errors_.str();
}

TEST_F(ClearCacheTest, MissingOrEmptyCachePathTouchesNothing) {
    files_.Write("outside/precious.txt", "keep");
    Fill("LcCache");
    // The first call finds no CachePath at all, the second an empty one; neither may be taken for
    // a folder to clear.
    ClearCacheFolders(errors_);
    SetCachePath("");
    ClearCacheFolders(errors_);
    EXPECT_TRUE(fs::exists(files_ / "cache/LcCache/picture.jpg"));
}

}  // namespace
