// gifloom-cli and the files it is given or writes: pipes among the pictures, names as long
// as the system allows, symbolic links, folders that take no new files, and what a failure
// names.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <set>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedFifo.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

// The longest name a file may have here.
constexpr std::size_t kLongestName = 255;

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A name of exactly length bytes ending in ending.
std::string NameOf(std::size_t length, const std::string& ending) {
    return std::string(length - ending.size(), 'n') + ending;
}

bool IsGif(const fs::path& path) {
    return test::ReadFile(path).rfind("GIF89a", 0) == 0;
}

class CliUserFiles : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
        red = Solid("red.png", {255, 0, 0});
        green = Solid("green.png", {0, 255, 0});
    }

    std::string Solid(const std::string& name, const std::vector<double>& rgb) const {
        const std::string path = (folder / name).string();
        (vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)) + rgb)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path.c_str());
        return path;
    }

    test::TempFolder folder;
    std::string red, green;
};

// ---- Pipes among the pictures ----

struct PipeCase {
    const char* name;
    std::vector<std::string> args;  // "PIPE" stands for the pipe, "OUT" for a path to write
    const char* says;               // after "PIPE" in the message
};

class CliPipe : public CliUserFiles, public testing::WithParamInterface<PipeCase> {};

TEST_P(CliPipe, IsRefusedAsNoPictureWithoutWaitingOnIt) {
    const test::WatchedFifo pipe(folder / "pipe.gif");
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "PIPE") arg = pipe.string();
        if (arg == "OUT") arg = (folder / "out.gif").string();
        if (arg == "RED") arg = red;
    }
    const test::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(pipe.string() + GetParam().says), std::string::npos) << result.err;
    EXPECT_FALSE(pipe.Waited());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliPipe,
    testing::Values(
        PipeCase{"Info", {"info", "PIPE"}, "\" is not a picture file."},
        PipeCase{"Make", {"make", "-o", "OUT", "PIPE", "RED"}, "\" is not a picture file."},
        PipeCase{"Divide", {"divide", "-o", "OUT", "PIPE"}, "\" is not a picture file."},
        PipeCase{"Burst", {"burst", "4", "PIPE", "-o", "OUT"}, "\" is not a picture file."},
        PipeCase{"Unloop", {"unloop", "PIPE"}, ": not a GIF file, unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names as long as the system allows ----

// Every writer makes its scratch files beside the target; they fit whatever the target's
// name, and none is left behind.
TEST_F(CliUserFiles, MakeWritesNamesOfUpToTheLongestLength) {
    for (const std::size_t length : {std::size_t{240}, std::size_t{250}, kLongestName}) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--once"}, {"--max-bytes", "1M"}}) {
            const fs::path out = folder / "made" / NameOf(length, ".gif");
            fs::create_directories(out.parent_path());
            std::vector<std::string> args = {"make", "-o", out.string(), red, green};
            args.insert(args.end(), options.begin(), options.end());
            const test::CliResult result = RunCli(args);
            SCOPED_TRACE(std::to_string(length) + (options.empty() ? "" : " " + options[0]));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(IsGif(out));
            EXPECT_EQ(NamesIn(out.parent_path()), std::set<std::string>{out.filename()});
            fs::remove_all(out.parent_path());
        }
    }
}

TEST_F(CliUserFiles, DivideBurstAndUnloopWritePagesOfTheLongestNames) {
    const std::string stem(kLongestName - std::string("-001.png").size(), 'n');
    const fs::path gif = folder / (stem + ".gif");
    fs::copy_file(test::Fixture("mixed_disposal_subframes.gif"), gif);
    const test::CliResult divided = RunCli({"divide", "-o", (folder / "pages").string(), gif});
    EXPECT_EQ(divided.exitCode, 0) << divided.err;
    EXPECT_TRUE(fs::exists(folder / "pages" / (stem + "-001.png")));

    const fs::path burst = folder / (stem + ".png");
    vips::VImage::black(640, 480, vips::VImage::option()->set("bands", 3))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(burst.c_str());
    const test::CliResult tiles = RunCli({"burst", "4", burst, "-o", (folder / "tiles").string()});
    EXPECT_EQ(tiles.exitCode, 0) << tiles.err;
    EXPECT_EQ(NamesIn(folder / "tiles").size(), 4u);
    EXPECT_TRUE(fs::exists(folder / "tiles" / (stem + "-004.png")));

    const std::string looping = test::gif::BuildGif(test::gif::GifSpec{});
    const fs::path long_gif = folder.Write(NameOf(kLongestName, ".gif"), looping);
    const test::CliResult unlooped = RunCli({"unloop", long_gif});
    EXPECT_EQ(unlooped.out, long_gif.string() + ": loop block removed\n") << unlooped.err;
    EXPECT_EQ(test::ReadFile(long_gif).size(), looping.size() - 19);
}

// ---- Symbolic links ----

// The file a link names is replaced whole, the link stays; so through a chain of links,
// and through a link to a file still to be made.
TEST_F(CliUserFiles, MakeWritesThroughSymbolicLinks) {
    fs::create_directory(folder / "real");
    folder.Write("real/old.gif", "the old content");
    fs::create_symlink("real/old.gif", folder / "link.gif");
    fs::create_symlink("link.gif", folder / "chain.gif");
    fs::create_symlink("real/new.gif", folder / "dangling.gif");
    for (const char* link : {"link.gif", "chain.gif", "dangling.gif"}) {
        SCOPED_TRACE(link);
        const test::CliResult result =
            RunCli({"make", "-o", (folder / link).string(), "--once", "--force", red, green});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(folder / link));
    }
    EXPECT_TRUE(IsGif(folder / "real" / "old.gif"));
    EXPECT_TRUE(IsGif(folder / "real" / "new.gif"));
    EXPECT_EQ(NamesIn(folder / "real"), (std::set<std::string>{"new.gif", "old.gif"}));
}

// In a sticky folder that anyone may write to, a link is written through only where the
// kernel would follow it (protected_symlinks): when it is the user's own or the folder
// owner's. Another user's link, to a file or to a name still to be made, is refused in one
// line and what it names stays as it was. Giving a link to another user takes root, as CI runs.
TEST_F(CliUserFiles, InASharedStickyFolderOnlyTheUsersOrTheFolderOwnersLinksAreWrittenThrough) {
    constexpr uid_t kOwner = 4242, kStranger = 4343;
    const uid_t me = ::geteuid();
    const fs::path shared = folder / "shared", kept = folder / "kept";
    fs::create_directories(shared);
    fs::create_directories(kept);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const std::string divided = folder.Write("walk.gif", test::gif::BuildGif({})).string();
    if (::lchown(shared.c_str(), me, me) != 0) GTEST_SKIP() << "cannot give files away here";
    const struct {
        const char* name;
        uid_t folderOwner;
        uid_t linkOwner;
        bool targetExists;
        bool followed;
    } kCases[] = {
        {"the user's own", me, me, true, true},
        {"the folder owner's", kOwner, kOwner, true, true},
        {"a stranger's", me, kStranger, true, false},
        {"a stranger's, to a name to be made", me, kStranger, false, false},
        {"a stranger's, in a folder of another", kOwner, kStranger, true, false},
    };
    const std::string kRefusal =
        "a symbolic link in a shared folder (sticky, writable by all) that belongs to neither "
        "you nor the folder's owner is not written through";
    const auto check = [&](const std::vector<std::string>& command, const fs::path& link,
                           const fs::path& target, bool existed, bool followed) {
        const test::CliResult result = RunCli(command);
        EXPECT_TRUE(fs::is_symlink(link));
        if (followed) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(test::ReadFile(target), "kept");
            return;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(kRefusal), std::string::npos) << result.err;
        if (existed)
            EXPECT_EQ(test::ReadFile(target), "kept");
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::lchown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const auto aimed = [&](const std::string& name, const std::string& at) {
            const fs::path link = shared / name, target = kept / at;
            fs::remove(link);
            fs::remove(target);
            if (c.targetExists) folder.Write("kept/" + at, "kept");
            fs::create_symlink(target, link);
            EXPECT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            return std::make_pair(link, target);
        };
        const auto [out, gif] = aimed("out.gif", "out.gif");
        check({"make", "-o", out.string(), "--force", red, green}, out, gif, c.targetExists,
              c.followed);
        const auto [page, png] = aimed("walk-001.png", "page.png");
        check({"divide", divided, "-o", shared.string(), "--force"}, page, png, c.targetExists,
              c.followed);
    }
}

// ---- What a failure names ----

TEST_F(CliUserFiles, AFailedMakeNamesTheUsersFileNotItsScratchFile) {
    const std::string out = (folder / "out.gif").string();
    const std::set<std::string> before = NamesIn(folder.path());
    test::CliResult result;
    {
        test::FileSizeLimit limit(100);
        result = RunCli({"make", "-o", out, red, green});
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "gifloom-cli: make: Cannot write \"" + out + "\": " + std::strerror(EFBIG) + ".\n");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// ---- A folder that takes no new files ----

// Runs gifloom-cli with args in a child process, in folder, with folder's "tmp" as its
// temporary folder. The superuser may create files in any folder, so as the superuser the
// child gives up its rights first and runs as "nobody", the one user whom the folder's
// permissions stop; it enters folder before that, as the folders above may be closed to
// others. Returns the exit code.
int RunCliUnprivileged(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<std::string> words = {GIFLOOM_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string tmpdir = "TMPDIR=tmp";
    char* envp[] = {tmpdir.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::chdir(folder.c_str()) == 0 &&
                             (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                                   ::setgid(65534) == 0 && ::setuid(65534) == 0));
        if (dropped) ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The finished file is not written over the old one in place, where a failure or a kill
// midway would leave neither: make refuses, says why and what to do, and leaves the old file
// and the folders as they were.
TEST_F(CliUserFiles, AFileInAFolderThatTakesNoNewFilesIsRefusedNotOverwrittenInPlace) {
    using fs::perms;
    const fs::path shared = folder / "shared";
    const fs::path locked = shared / "locked";
    const fs::path tmp = shared / "tmp";
    fs::create_directories(locked);
    fs::create_directories(tmp);
    const fs::path picture = shared / "red.png";
    fs::copy_file(red, picture);
    const std::string old(10000, 'x');
    const fs::path target = folder.Write("shared/locked/out.gif", old);
    fs::permissions(tmp, perms::all | perms::sticky_bit);
    fs::permissions(picture, perms::owner_all | perms::others_read);
    fs::permissions(
        target, perms::owner_read | perms::owner_write | perms::others_read | perms::others_write);
    fs::permissions(
        locked, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);

    const int code = RunCliUnprivileged(
        {"make", "-o", "locked/out.gif", "--once", "--force", "red.png"}, shared);
    fs::permissions(locked, perms::owner_all);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(test::ReadFile(target), old);
    EXPECT_EQ(NamesIn(locked), std::set<std::string>{"out.gif"});
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
