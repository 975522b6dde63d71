// Names held to a folder and bound to the file they named: links followed only inside, and a
// name swapped afterwards read as nothing but the file it was checked as.
#include "platform/path_within.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/RegularFile.h"
#include "platform/pinned_names.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// Both ways of resolving: the kernel's where it has it, and the walk that stands in for it.
class NamesWithinFolder : public testing::TestWithParam<bool> {};

TEST_P(NamesWithinFolder, FollowsLinksOnlyWhileTheyStayInside) {
    const test::TempFolder root;
    const fs::path pages = root / "pages";
    fs::create_directories(pages / "sub");
    root.Write("outside.png", "outside");
    root.Write("pages/sub/in.png", "inside");
    root.Write("pages/top.png", "top");
    fs::create_symlink("sub/in.png", pages / "inside.png");
    fs::create_symlink("../top.png", pages / "sub" / "up.png");  // back up, still inside
    fs::create_symlink("sub", pages / "folder");
    fs::create_symlink("inside.png", pages / "chain.png");
    fs::create_symlink("../outside.png", pages / "out.png");
    fs::create_symlink("../missing.png", pages / "gone.png");
    fs::create_symlink((pages / "top.png").string(), pages / "absolute.png");
    fs::create_symlink("..", pages / "parent");
    fs::create_symlink("round", pages / "about");
    fs::create_symlink("about", pages / "round");
    fs::create_symlink("nothing.png", pages / "dangling.png");
    const fs::path in = pages / "sub" / "in.png";
    const fs::path top = pages / "top.png";
    struct Case {
        const char* name;
        bool within;
        fs::path names;  // the file it names; empty: none
    };
    const Case kCases[] = {
        {"top.png", true, top},
        {"sub/in.png", true, in},
        {"./sub//in.png", true, in},
        {"inside.png", true, in},
        {"chain.png", true, in},
        {"folder/in.png", true, in},
        {"sub/up.png", true, top},
        {"folder/up.png", true, top},
        {"missing.png", true, {}},
        {"dangling.png", true, {}},
        {"sub/missing/deeper.png", true, {}},
        {"out.png", false, {}},
        {"gone.png", false, {}},
        {"absolute.png", false, {}},
        {"parent/outside.png", false, {}},
        {"parent/missing.png", false, {}},
        {"about", false, {}},
        {"../outside.png", false, {}},
        {"sub/../top.png", false, {}},
        {"", false, {}},
    };
    const NamesWithin names(pages, GetParam());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const NamesWithin::Named named = names.Find(c.name);
        EXPECT_EQ(named.within, c.within);
        EXPECT_EQ(named.identity, c.names.empty() ? std::nullopt : IdentityOf(c.names));
    }
    EXPECT_FALSE(names.Find(root / "outside.png").within);
    EXPECT_FALSE(names.Find(std::string("top.png\0x", 9)).within);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, NamesWithinFolder, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Kernel"; });

// The folder is opened once: names found after it was moved away and another put in its
// place are still found in the folder first opened.
TEST(NamesWithin, TheFolderIsTheOneFirstOpened) {
    const test::TempFolder root;
    root.Write("pages/page.png", "first");
    const NamesWithin names(root / "pages");
    fs::rename(root / "pages", root / "moved");
    root.Write("pages/page.png", "second");
    EXPECT_EQ(names.Find("page.png").identity, IdentityOf(root / "moved" / "page.png"));
}

// A pinned name opens only the file it was pinned to: one put in its place, a link to a file
// outside among them, is refused, and a file that appears where none was is not found.
TEST(PinnedNames, APinnedNameOpensOnlyItsFile) {
    const test::TempFolder root;
    const std::string page = root.Write("page.png", "page").string();
    const std::string absent = (root / "absent.png").string();
    const std::string free = root.Write("free.png", "free").string();
    root.Write("outside.png", "outside");
    PinName(page, IdentityOf(page));
    PinName(absent, std::nullopt);
    EXPECT_TRUE(RegularFile(page).IsOpen());
    fs::remove(page);
    fs::create_symlink("outside.png", page);
    root.Write("absent.png", "absent");
    const struct {
        std::string path;
        int error;
    } kCases[] = {{page, ESTALE}, {absent, ENOENT}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        const RegularFile file(c.path);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Error(), c.error);
    }
    // Pinned again to what it names now, as a manifest read again pins it.
    PinName(page, IdentityOf(page));
    EXPECT_TRUE(RegularFile(page).IsOpen());
    EXPECT_TRUE(RegularFile(free).IsOpen());
}

}  // namespace
