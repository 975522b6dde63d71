// Replacing a file whole: the temporary file beside it, its mode, commit and clean-up.
#include "platform/ReplacingFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public testing::Test {
protected:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static void Put(const ReplacingFile& file, const std::string& text) {
        ASSERT_EQ(::write(file.Descriptor(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    static mode_t ModeOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
    test::TempFolder folder_;
};

TEST_F(ReplacingFileTest, CommitPutsTheWholeNewFileInPlaceWithTheOldMode) {
    const fs::path target = folder_.Write("list.txt", "old content");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ReplacingFile file(target.string());
    ReplacingFile other(target.string());
    ASSERT_TRUE(file.Created()) << file.Error().message();
    EXPECT_EQ(fs::path(file.Path()).parent_path(), folder_.path());
    EXPECT_NE(file.Path(), other.Path());
    EXPECT_TRUE(fs::path(file.Path()).filename().string().starts_with(".list.txt."));

    Put(file, "new ");
    Put(file, "content, longer");
    EXPECT_EQ(test::ReadFile(target), "old content");  // nothing shows before the commit
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(test::ReadFile(target), "new content, longer");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(file.Descriptor(), -1);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{fs::path(other.Path()).filename().string(), "list.txt"}));
}

// Whose mode the new file takes: the target's, the umask's for a new file, or the one given.
struct ModeCase {
    const char* what;
    std::optional<mode_t> existing;
    std::optional<mode_t> given;
    mode_t mask;
    mode_t expected;
};

TEST_F(ReplacingFileTest, ModeComesFromTheTargetTheUmaskOrTheCaller) {
    const ModeCase cases[] = {
        {"existing target, umask ignored", 0604, std::nullopt, 077, 0604},
        {"new file under umask 027", std::nullopt, std::nullopt, 027, 0640},
        {"new file under umask 0, not mkstemp's private mode", std::nullopt, std::nullopt, 0, 0666},
        {"given mode over the target's", 0644, 0600, 022, 0600},
        {"given mode for a new file", std::nullopt, 0644, 077, 0644},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = folder_ / "target";
        fs::remove(target);
        if (c.existing) {
            folder_.Write("target", "before");
            ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
        }
        const mode_t old = ::umask(c.mask);
        {
            ReplacingFile file(target.string(), c.given);
            ::umask(old);
            ASSERT_TRUE(file.Created()) << file.Error().message();
            EXPECT_FALSE(file.Commit());
        }
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(Names(), std::vector<std::string>{"target"});
    }
}

TEST_F(ReplacingFileTest, WithoutCommitTheTargetIsUntouchedAndNothingIsLeft) {
    const fs::path target = folder_.Write("kept.txt", "old content");
    {
        ReplacingFile file(target.string());
        Put(file, "half of it");
    }
    {
        ReplacingFile closed(target.string());
        Put(closed, "all of it");
        EXPECT_FALSE(closed.Close());
    }
    { ReplacingFile fresh((folder_ / "new.txt").string()); }
    EXPECT_EQ(test::ReadFile(target), "old content");
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});
}

TEST_F(ReplacingFileTest, FailedRenameReportsWhyAndLeavesBothAlone) {
    const fs::path target = folder_ / "folder";
    folder_.Write("folder/inside", "x");
    {
        ReplacingFile file(target.string());
        Put(file, "content");
        const std::error_code error = file.Commit();
        EXPECT_EQ(error, std::errc::is_a_directory) << error.message();
        EXPECT_EQ(test::ReadFile(target / "inside"), "x");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(ReplacingFileTest, MissingFolderFailsClearlyAndCreatesNothing) {
    ReplacingFile file((folder_ / "none" / "a.txt").string());
    EXPECT_FALSE(file.Created());
    EXPECT_EQ(file.Error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(file.Descriptor(), -1);
    EXPECT_EQ(file.Commit(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(folder_ / "none" / "a.txt"));
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

}  // namespace
