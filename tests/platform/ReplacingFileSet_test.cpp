// Files put in place together: nothing shows before the commit, and a commit that cannot
// place one file takes back the others.
#include "platform/ReplacingFileSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/write_all.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class ReplacingFileSetTest : public testing::Test {
protected:
    std::set<std::string> Names() const { return test::NamesIn(folder_.path()); }
    std::vector<std::string> Targets(const std::vector<std::string>& names) const {
        std::vector<std::string> targets;
        for (const std::string& name : names) targets.push_back((folder_ / name).string());
        return targets;
    }
    // Writes each file of the set as "new <name>".
    void WriteAll(ReplacingFileSet& set, const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            ReplacingFile& file = set.Open(i);
            ASSERT_TRUE(file.Created()) << file.Error().message();
            const std::string text = "new " + names[i];
            ASSERT_FALSE(::WriteAll(file.Out().fd, text.data(), text.size()));
            ASSERT_FALSE(set.Done(i));
        }
    }
    test::TempFolder folder_;
};

TEST_F(ReplacingFileSetTest, ReplacesExistingFilesOnlyAtTheCommit) {
    const std::vector<std::string> names = {"a.png", "b.png", "c.json"};
    folder_.Write("b.png", "old b");
    {
        ReplacingFileSet set(Targets(names), true);
        WriteAll(set, names);
        EXPECT_EQ(Names(), std::set<std::string>{"b.png"});
        EXPECT_EQ(test::ReadFile(folder_ / "b.png"), "old b");
        EXPECT_FALSE(set.Commit());
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"a.png", "b.png", "c.json"}));
    for (const std::string& name : names) EXPECT_EQ(test::ReadFile(folder_ / name), "new " + name);
}

TEST_F(ReplacingFileSetTest, WithoutCommitNothingShowsAndNothingIsReplaced) {
    const std::vector<std::string> names = {"a.png", "b.png"};
    folder_.Write("a.png", "old a");
    {
        ReplacingFileSet set(Targets(names), true);
        WriteAll(set, names);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"a.png"});
    EXPECT_EQ(test::ReadFile(folder_ / "a.png"), "old a");
}

// Without leave to replace, a file that appeared at a name since the check fails the commit:
// the files placed before it are taken back and the one that appeared stays.
TEST_F(ReplacingFileSetTest, AFileThatAppearedFailsTheCommitAndTakesBackThePlacedOnes) {
    const std::vector<std::string> names = {"a.png", "b.png", "c.png"};
    ReplacingFileSet set(Targets(names), false);
    WriteAll(set, names);
    folder_.Write("c.png", "theirs");
    std::size_t failed = 99;
    EXPECT_EQ(set.Commit(&failed), std::errc::file_exists);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(Names(), std::set<std::string>{"c.png"});
    EXPECT_EQ(test::ReadFile(folder_ / "c.png"), "theirs");
}

}  // namespace
