// The document on its own: working copies, their deletion, dropped files and closing.
#include "gifloom/document/GifloomDoc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "framework/MessageBox.h"
#include "gifloom/resources/gifloom_resources.h"
#include "gifloom/resources/resource_ids.h"
#include "tests/support/ScriptedMessageBoxes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Each test declares its document as a local, so the document is destroyed before the fixture's
// members and its destructor still finds the temporary folder and the scripted message boxes in
// place.
class GifloomDocTest : public testing::Test {
protected:
    GifloomDocTest() { AfxSetResources(GifloomResources()); }

    // Lists one level only and gives a subfolder by its own name, without what it holds. The sort
    // is needed because directory_iterator promises no order.
    std::vector<std::string> FilesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder pictures;  // made first, so outside the test's temporary folder
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
};

TEST_F(GifloomDocTest, OtherPicturesAndOddNamesPassUnchanged) {
    CGifloomDoc doc;
    // None of these files is created here. The near misses are "x.fp" and "fp", which lack the
    // full three letters, and "/p/a.fpx.jpg", where they are not at the end.
    for (const char* path : {"/p/a.bmp", "/g", "", "x.fp", "fp", "/p/a.fpx.jpg"})
        EXPECT_EQ(doc.AddPicture(path), path);
    EXPECT_TRUE(doc.WorkingCopyRegister().empty());
    EXPECT_TRUE(FilesIn(env.TempDir()).empty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(GifloomDocTest, FlashPixPicturesGetWorkingCopiesWithTheirPlaceholders) {
    const fs::path source = pictures.Write("a.fpx", "flashpix bytes");
    const fs::path upper = pictures.Write("B.FPX", "upper");
    // The name has no dot before its last three letters and is still copied, so the letters alone
    // decide; "B.FPX" shows that case does not matter.
    const fs::path noDot = pictures.Write("cfpx", "no dot");
    CGifloomDoc doc;
    const std::string first = doc.AddPicture(source.string());
    // Adding the same source again must give a second copy under a new name, not the first copy
    // once more.
    const std::string again = doc.AddPicture(source.string());
    const std::string second = doc.AddPicture(upper.string());
    const std::string third = doc.AddPicture(noDot.string());

    // Each dot of the temporary path becomes [.] so that it matches only itself: "/tmp/a.b/" turns
    // into "/tmp/a[.]b/". As regex_match needs the whole string, a copy must lie directly in that
    // folder.
    const std::regex copyName(
        std::regex_replace(env.TempDir().string() + "/", std::regex("[.]"), "[.]") +
        "Tmp[0-9A-F]{1,4}[.]fpx");
    for (const std::string& copy : {first, again, second, third})
        EXPECT_TRUE(std::regex_match(copy, copyName)) << copy;
    EXPECT_NE(first, again);
    EXPECT_EQ(test::ReadFile(first), "flashpix bytes");
    EXPECT_EQ(test::ReadFile(again), "flashpix bytes");
    EXPECT_EQ(test::ReadFile(third), "no dot");
    // The register keeps the order of the calls, with both copies of the twice-added source.
    EXPECT_EQ(doc.WorkingCopyRegister(), (std::vector<std::string>{first, again, second, third}));
    for (const std::string& copy : doc.WorkingCopyRegister()) {
        // Dropping three characters keeps the dot: "Tmp1A.fpx" is cut to "Tmp1A." and becomes
        // "Tmp1A.tmp".
        const std::string placeholder = copy.substr(0, copy.size() - 3) + "tmp";
        EXPECT_TRUE(fs::exists(placeholder));
        EXPECT_EQ(fs::file_size(placeholder), 0u);
    }
    // Four calls give four copies and four empty placeholders, and nothing else may be left in the
    // folder.
    EXPECT_EQ(FilesIn(env.TempDir()).size(), 8u);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(GifloomDocTest, DestructionDeletesTheCopiesAndKeepsThePlaceholders) {
    const fs::path source = pictures.Write("a.fpx", "x");
    std::vector<std::string> copies;
    {
        // The inner block ends the document's life before the checks; the paths are kept outside
        // it because the register goes with the document.
        CGifloomDoc doc;
        copies = {doc.AddPicture(source.string()), doc.AddPicture(source.string()),
                  doc.AddPicture(source.string())};
        fs::remove(copies[1]);  // already gone: the others still go
    }
    for (const std::string& copy : copies) EXPECT_FALSE(fs::exists(copy));
    const std::vector<std::string> left = FilesIn(env.TempDir());
    // One placeholder stays for each of the three calls, including the one whose copy the test
    // removed by hand.
    ASSERT_EQ(left.size(), 3u);
    for (const std::string& name : left) EXPECT_TRUE(name.ends_with(".tmp")) << name;
}

TEST_F(GifloomDocTest, ALumicrateFolderInTheTemporaryFolderTakesTheCopies) {
    fs::create_directory(env.TempDir() / "Lumicrate");
    const fs::path source = pictures.Write("a.fpx", "x");
    CGifloomDoc doc;
    const std::string copy = doc.AddPicture(source.string());
    EXPECT_EQ(fs::path(copy).parent_path(), env.TempDir() / "Lumicrate");
    // FilesIn does not look into subfolders, so this single name proves that neither the copy nor
    // its placeholder was put beside the folder.
    EXPECT_EQ(FilesIn(env.TempDir()), std::vector<std::string>{"Lumicrate"});
}

TEST_F(GifloomDocTest, ALumicrateFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const fs::path other = env.TempDir() / "Lumicrate";
    fs::create_directory(other);
    // Were the change of owner to fail, the folder would still belong to the running user and the
    // test would check nothing, hence the ASSERT.
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    const fs::path source = pictures.Write("a.fpx", "x");
    CGifloomDoc doc;
    const std::string copy = doc.AddPicture(source.string());
    EXPECT_EQ(fs::path(copy).parent_path(), env.TempDir());
    // The other user's folder must not even receive a placeholder.
    EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(GifloomDocTest, AFailedCopyShowsTheDiskMessageAndGivesAnEmptyEntry) {
    // The stream is a temporary, so the file is written and closed by the end of this statement. A
    // plain file under this name stands where the working folder would be.
    std::ofstream(env.TempDir() / "Lumicrate") << "a file, not a folder";
    const fs::path source = pictures.Write("a.fpx", "x");
    CGifloomDoc doc;
    EXPECT_EQ(doc.AddPicture(source.string()), "");  // no name can be reserved
    // With the blocking file gone, the next call gets past reserving a name and fails only for
    // want of a source.
    fs::remove(env.TempDir() / "Lumicrate");
    EXPECT_EQ(doc.AddPicture((pictures / "missing.fpx").string()), "");  // nothing to copy
    // A failed call returns an empty string but adds nothing to the register.
    EXPECT_TRUE(doc.WorkingCopyRegister().empty());
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const MessageBoxRequest& box : boxes.shown) {
        EXPECT_EQ(box.text, LoadString(IDS_CANNOT_SAVE_DISK));
        EXPECT_EQ(box.caption, "LumicrateAnimationTool");
        EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    }
}

TEST_F(GifloomDocTest, AReadOnlyWorkingFolderFailsTheCopyWithoutLeavingPieces) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path source = pictures.Write("a.fpx", "x");
    // Without the write permission the folder can still be entered and listed, but no file can be
    // created in it.
    fs::permissions(env.TempDir(), fs::perms::owner_read | fs::perms::owner_exec);
    CGifloomDoc doc;
    EXPECT_EQ(doc.AddPicture(source.string()), "");
    // The check before this line is an EXPECT, so the permissions are given back even when it
    // fails.
    fs::permissions(env.TempDir(), fs::perms::owner_all);
    EXPECT_TRUE(FilesIn(env.TempDir()).empty());
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// The name is put under "/p/", and taken is the answer expected from OnOpenDocument.
struct DropCase {
    const char* name;
    bool taken;
};

class DroppedFile : public GifloomDocTest, public testing::WithParamInterface<DropCase> {};

TEST_P(DroppedFile, MoviesAreRefusedAndOthersReplaceTheList) {
    CGifloomDoc doc;
    // The earlier entry tells the two outcomes apart: a taken file must push it out, a refused one
    // must leave it alone.
    doc.HandOffList() = {"/p/earlier.bmp"};
    const std::string path = std::string("/p/") + GetParam().name;
    EXPECT_EQ(doc.OnOpenDocument(path), GetParam().taken);
    if (GetParam().taken) {
        EXPECT_EQ(doc.HandOffList(), std::vector<std::string>{path});
        EXPECT_TRUE(boxes.shown.empty());
    } else {
        EXPECT_EQ(doc.HandOffList(), std::vector<std::string>{"/p/earlier.bmp"});
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, LoadString(IDS_MOVIE_REFUSED));
        // Two empty strings would also compare equal, so this makes sure that the message text was
        // really found.
        EXPECT_FALSE(boxes.shown[0].text.empty());
        EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK));
    }
}

// Case is ignored and only the last extension counts, so "a.qt.bmp" is taken. Unlike the FlashPix
// check, this one needs the dot: "aqt" is taken too.
INSTANTIATE_TEST_SUITE_P(Cases, DroppedFile,
                         testing::Values(DropCase{"a.avi", false}, DropCase{"a.MPG", false},
                                         DropCase{"a.Mpeg", false}, DropCase{"a.mpe", false},
                                         DropCase{"a.MoV", false}, DropCase{"a.qt", false},
                                         DropCase{"aqt", true}, DropCase{"a.qt.bmp", true},
                                         DropCase{"a.mp4", true}, DropCase{"a.bmp", true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and wants them unique: "a.qt" becomes "a_qt", while "aqt"
                             // stays as it is. The cast is there because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(GifloomDocTest, ADroppedFlashPixPictureIsCopied) {
    const fs::path source = pictures.Write("drop.FPX", "x");
    CGifloomDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(source.string()));
    ASSERT_EQ(doc.HandOffList().size(), 1u);
    // The list must hold the path of the working copy, not of the dropped file. With an empty
    // register, at(0) throws and so fails the test.
    EXPECT_EQ(doc.HandOffList()[0], doc.WorkingCopyRegister().at(0));
}

TEST_F(GifloomDocTest, SaveModifiedNeverAsks) {
    CGifloomDoc doc;
    // True lets closing go on, and the next check shows that the answer came without a question.
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
