// Replacing a file whole: the temporary file beside it, its mode, commit and clean-up.
#include "platform/ReplacingFile.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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
    EXPECT_EQ(file.Out().name, target.string());
    EXPECT_EQ(file.Out().fd, file.Descriptor());

    Put(file, "new ");
    Put(file, "content, longer");
    Put(other, "other");
    // Nothing shows before the commit, not even under a hidden name.
    EXPECT_EQ(test::ReadFile(target), "old content");
    EXPECT_EQ(Names(), std::vector<std::string>{"list.txt"});
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(test::ReadFile(target), "new content, longer");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(file.Descriptor(), -1);
    EXPECT_EQ(Names(), std::vector<std::string>{"list.txt"});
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
        ReplacingFile staged(target.string());
        Put(staged, "all of it");
        EXPECT_FALSE(staged.Stage());
        EXPECT_EQ(Names().size(), 2u);  // waiting under a hidden name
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

// A hidden name, where one is needed, is short and of one length whatever the target's,
// so a target of the longest name allowed is replaced.
TEST_F(ReplacingFileTest, TargetsOfTheLongestNamesAreReplaced) {
    const fs::path target = folder_.Write(std::string(255, 'n'), "old");
    for (const bool staged : {false, true}) {
        ReplacingFile file(target.string());
        ASSERT_TRUE(file.Created()) << file.Error().message();
        Put(file, staged ? "staged" : "new");
        if (staged) ASSERT_FALSE(file.Stage());
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(test::ReadFile(target), staged ? "staged" : "new");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{target.filename().string()});
}

// Without leave to replace, a file that stands at the target stays, and nothing is left.
TEST_F(ReplacingFileTest, CommitAsNewKeepsAFileThatAppeared) {
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged" : "unnamed");
        const fs::path target = folder_ / "new.txt";
        fs::remove(target);
        ReplacingFile file(target.string());
        Put(file, "ours");
        if (staged) ASSERT_FALSE(file.Stage());
        folder_.Write("new.txt", "theirs");
        EXPECT_EQ(file.CommitAsNew(), std::errc::file_exists);
        fs::remove(target);
        ReplacingFile again(target.string());
        Put(again, "ours");
        if (staged) ASSERT_FALSE(again.Stage());
        EXPECT_FALSE(again.CommitAsNew());
        EXPECT_EQ(test::ReadFile(target), "ours");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"new.txt"});
}

// A link is written through: the file it names is replaced, in that file's folder and
// with that file's mode, and the link stays a link. Chains and relative links are followed;
// a link to a file still to be made makes that file.
TEST_F(ReplacingFileTest, SymbolicLinksAreWrittenThrough) {
    const fs::path real = folder_.Write("real/picture.gif", "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real/picture.gif", folder_ / "relative");
    fs::create_symlink(real, folder_ / "absolute");
    fs::create_symlink("relative", folder_ / "chain");
    fs::create_symlink("real/later.gif", folder_ / "dangling");
    for (const char* link : {"relative", "absolute", "chain"}) {
        SCOPED_TRACE(link);
        ReplacingFile file((folder_ / link).string());
        ASSERT_TRUE(file.Created()) << file.Error().message();
        EXPECT_EQ(file.Target(), (folder_ / link).string());
        Put(file, link);
        EXPECT_FALSE(file.Commit());
        EXPECT_TRUE(fs::is_symlink(folder_ / link));
        EXPECT_EQ(test::ReadFile(real), link);
        EXPECT_EQ(ModeOf(real), 0640u);
    }
    {
        ReplacingFile file((folder_ / "dangling").string());
        Put(file, "made");
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "dangling"));
    EXPECT_EQ(test::ReadFile(folder_ / "real" / "later.gif"), "made");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"absolute", "chain", "dangling", "real", "relative"}));
}

// What the child reports back as its exit code.
enum ChildOutcome { kCommitted = 0, kNotCreated = 1, kNotCommitted = 2, kNoRights = 3 };

// Runs replace in a child process, in folder, that cannot create files in a folder it may
// only read. The superuser creates files in any folder, so as the superuser the child gives
// up its rights first and runs as "nobody", the one user whom the folder's permissions
// stop; it enters folder before that, as the folders above may be closed to others.
int InChildWithoutRights(const fs::path& folder, const std::function<ChildOutcome()>& replace) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(kNoRights);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kNoRights);
        ::_exit(replace());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With no room for a new file beside it, a file that may be written is not written over in
// place, where a failure or a kill midway would damage it: the refusal says why and what to
// do, and compares equal to "permission denied" for callers that tell refusals apart.
TEST_F(ReplacingFileTest, AFolderThatTakesNoNewFilesIsRefusedEvenWhereTheFileMayBeWritten) {
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked);
    const fs::path target = folder_.Write("locked/list.txt", "the old content");
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const int existing = InChildWithoutRights(folder_.path(), [] {
        ReplacingFile file("locked/list.txt");
        const bool told = file.Error().message().find("choose another") != std::string::npos;
        return !file.Created() && file.Error() == std::errc::permission_denied && told
                   ? kCommitted
                   : kNotCreated;
    });
    const int fresh = InChildWithoutRights(folder_.path(), [] {
        ReplacingFile file("locked/new.txt");
        return !file.Created() && file.Error() == std::errc::permission_denied ? kCommitted
                                                                               : kNotCreated;
    });
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);

    EXPECT_EQ(existing, kCommitted);
    EXPECT_EQ(fresh, kCommitted);
    EXPECT_EQ(test::ReadFile(target), "the old content");
    EXPECT_EQ(fs::directory_iterator(locked)->path(), target);
}

}  // namespace
