// The reset run: the three answer paths, what each clears, and the boxes it shows.
#include "lumireset/reset/LumiresetApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <fstream>

#include "lumireset/registry/RegistryAccess.h"
#include "tests/support/ScriptedMessageBoxes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kConfirm =
    "The Initialization Program restores Lumicrate to its default settings. Do you wish to "
    "continue?";
const std::string kProduct = "SOFTWARE\\Veltro Corporation\\Lumicrate";

std::string DefaultsRecord(const std::string& keyPath, const std::string& name,
                           const std::string& text) {
    // A text record in the 787-byte layout: type 1 in the lowest byte, then path, name and data at
    // 4, 265 and 526. The zero filling supplies each terminator, so the text may have at most 260
    // characters.
    std::string record(787, '\0');
    record[0] = 1;
    record.replace(4, keyPath.size(), keyPath);
    record.replace(265, name.size(), name);
    record.replace(526, text.size(), text);
    return record;
}

// The boxes are captioned with the name of the running program, which in a test is the test
// binary, so the expected caption is read from the process itself.
std::string ProgramStem() {
    return fs::read_symlink("/proc/self/exe").stem().string();
}

class LumiresetAppTest : public testing::Test {
protected:
    // A suite as installed: ExePath with a defaults file, a cache with a file in each folder,
    // user settings.
    void Install() {
        // HelpPath is set nowhere else in the installation, so finding it later proves that the
        // defaults file was applied.
        files_.Write("exe/RegInit.dat", DefaultsRecord(kProduct + "\\4.1", "HelpPath", "/help"));
        files_.Write("cache/LcCache/a.jpg", "x");
        files_.Write("cache/LcDevCache/b.jpg", "x");
        // ExePath names the folder that holds RegInit.dat, not the file, and lives in the
        // machine's version key.
        ASSERT_TRUE(
            CRegistryAccess(MachineVersion, "").SetString("ExePath", (files_ / "exe").string()));
        // CachePath is the parent of both cache folders. It belongs to the user's settings, so
        // clearing those also loses the way to the cache.
        ASSERT_TRUE(
            CRegistryAccess(UserVersion, "").SetString("CachePath", (files_ / "cache").string()));
        ASSERT_TRUE(CRegistryAccess(UserProduct, "Settings").SetString("Recent", "x"));
    }
    bool DefaultsRestored() {
        return CRegistryAccess(MachineVersion, "").GetString("HelpPath") == "/help";
    }
    bool UserSettingsKept() {
        return CRegistryAccess(UserProduct, "Settings").GetString("Recent") == "x";
    }
    // True only while both files are there. A false result would not prove that both folders were
    // emptied, so the clearing test looks at each folder instead.
    bool CacheKept() {
        return fs::exists(files_ / "cache/LcCache/a.jpg") &&
               fs::exists(files_ / "cache/LcDevCache/b.jpg");
    }

    // Members are built in this order and destroyed in reverse, so the isolated environment is in
    // place before the application object exists and outlasts it.
    test::IsolatedEnvironment env_;
    test::TempFolder files_;
    CLumiresetApp app_;
};

TEST_F(LumiresetAppTest, NoToTheFirstQuestionTouchesNothingAndOnlyNotifies) {
    // One answer serves two boxes: the closing notice has only an OK button and needs no entry in
    // the script.
    test::ScriptedMessageBoxes boxes{IDNO};
    // InitInstance returns false here and also after a run that restores the defaults, so the
    // value says nothing about success; ExitStatus does.
    EXPECT_FALSE(app_.InitInstance());
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, kConfirm);
    EXPECT_EQ(boxes.shown[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(boxes.shown[1].text, "Initialization Program is completed.");
    EXPECT_EQ(boxes.shown[1].type, unsigned(MB_OK));
    for (const MessageBoxRequest& box : boxes.shown) EXPECT_EQ(box.caption, ProgramStem());
    // Install and the registry helpers are left out of this test on purpose of this check: the
    // directory must still be empty, and any access through them could put a store there.
    EXPECT_TRUE(fs::is_empty(env_.RegistryDir()));  // not even a store was opened
}

TEST_F(LumiresetAppTest, YesThenNoAndNoOnlyRestoresTheDefaults) {
    Install();
    test::ScriptedMessageBoxes boxes{IDYES, IDNO, IDNO};
    EXPECT_FALSE(app_.InitInstance());
    // The four boxes are the confirmation, the question about user settings, the question about
    // the cache, and the notice.
    ASSERT_EQ(boxes.shown.size(), 4u);
    EXPECT_EQ(boxes.shown[1].text, "Clear user settings?");
    EXPECT_EQ(boxes.shown[2].text, "Clear cache?");
    EXPECT_EQ(boxes.shown[2].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    // The answers are kept as the integers 0 and 1 in public members, which remain readable after
    // the run.
    EXPECT_EQ(app_.ClearUserSettings, 0);
    EXPECT_EQ(app_.ClearCache, 0);
    EXPECT_TRUE(DefaultsRestored());
    EXPECT_TRUE(UserSettingsKept());
    EXPECT_TRUE(CacheKept());
}

TEST_F(LumiresetAppTest, YesToAllClearsCacheThenUserSettingsThenRestores) {
    Install();
    test::ScriptedMessageBoxes boxes{IDYES, IDYES, IDYES};
    app_.InitInstance();
    EXPECT_EQ(app_.ClearUserSettings, 1);
    EXPECT_EQ(app_.ClearCache, 1);
    // The cache went first: its path lives in the user settings that were cleared next.
    EXPECT_TRUE(fs::is_empty(files_ / "cache/LcCache"));
    EXPECT_TRUE(fs::is_empty(files_ / "cache/LcDevCache"));
    EXPECT_FALSE(UserSettingsKept());
    // CachePath is gone although the folders were emptied, which is only possible if it was read
    // before the user settings were cleared.
    EXPECT_EQ(CRegistryAccess(UserVersion, "").GetString("CachePath"), "");
    EXPECT_TRUE(DefaultsRestored());
    EXPECT_EQ(boxes.shown.back().text, "Initialization Program is completed.");
    EXPECT_EQ(app_.ExitStatus(), 0);
}

TEST_F(LumiresetAppTest, EachClearingFollowsItsOwnAnswer) {
    Install();
    // The second answer is for the user settings and the third for the cache; this mix would
    // expose the two being swapped.
    test::ScriptedMessageBoxes boxes{IDYES, IDYES, IDNO};
    app_.InitInstance();
    EXPECT_FALSE(UserSettingsKept());
    EXPECT_TRUE(CacheKept());
}

TEST_F(LumiresetAppTest, WithoutExePathNoDefaultsFileIsMadeAnywhereAndTheUserIsTold) {
    // Joining an empty ExePath with the file name would give "/RegInit.dat". The machine may
    // already have such a file, so the state before and after is compared instead of demanding
    // that there be none.
    const bool existedBefore = fs::exists("/RegInit.dat");
    test::ScriptedMessageBoxes boxes{IDYES, IDNO, IDNO};
    // Only the run itself is captured, and the text is fetched before any assertion can leave the
    // test with the capture still on.
    testing::internal::CaptureStderr();
    app_.InitInstance();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::exists("/RegInit.dat"), existedBefore);
    ASSERT_EQ(boxes.shown.size(), 4u);
    // The box gives the reason in words, while the command that sets ExePath goes to the error
    // stream only.
    EXPECT_EQ(boxes.shown[3].text,
              "Initialization Program is not completed:\n"
              "the defaults were not restored: ExePath is not set in "
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1.");
    EXPECT_EQ(boxes.shown[3].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    // Declining both clearings does not matter here: the failed restore alone makes the status 1.
    EXPECT_EQ(app_.ExitStatus(), 1);
    EXPECT_NE(errors.find("no defaults were restored"), std::string::npos) << errors;
    EXPECT_NE(
        errors.find(
            "lumireg set \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\" "
            "ExePath --type REG_SZ --data "),
        std::string::npos)
        << errors;
}

// Each step that did not happen is named in the box that takes the notice's place, with the
// store's own reason; the steps after a failed one are still tried.
TEST_F(LumiresetAppTest, StepsThatFailAreNamedInsteadOfTheNotice) {
    // Installing comes first because it needs a working user store; the damage is done afterwards.
    Install();
    const std::string user = (env_.RegistryDir() / "user.db").string();
    const std::string garbage(4096, 'x');
    // The temporary stream is destroyed at the end of the statement, so the garbage is flushed to
    // disk before the application opens the store.
    std::ofstream(user, std::ios::binary | std::ios::trunc) << garbage;
    // These are SQLite's write-ahead log and its shared index. Left beside the file, the log could
    // still supply earlier contents and hide the damage.
    fs::remove(user + "-wal");
    fs::remove(user + "-shm");
    files_.Write("cache/LcCache/sub/c.jpg", "x");
    test::ScriptedMessageBoxes boxes{IDYES, IDYES, IDYES};
    app_.InitInstance();
    ASSERT_EQ(boxes.shown.size(), 4u);
    const std::string damaged = user + " is damaged or is not a settings store";
    // rfind with position 0 matches only at the start, so this is a prefix test: the cache failure
    // must come first, and whatever detail follows the common message is left open.
    EXPECT_EQ(boxes.shown[3].text.rfind("Initialization Program is not completed:\n"
                                        "the cache was not cleared, or only in part: " +
                                            damaged,
                                        0),
              0u)
        << boxes.shown[3].text;
    // The leading newline shows that the second failure has a line of its own after the first.
    EXPECT_NE(boxes.shown[3].text.find("\nthe user settings were not cleared, or only in part: " +
                                       damaged),
              std::string::npos)
        << boxes.shown[3].text;
    // The defaults go to the machine's store, which is intact, so that step succeeds and must not
    // be mentioned.
    EXPECT_EQ(boxes.shown[3].text.find("defaults"), std::string::npos);
    EXPECT_EQ(boxes.shown[3].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(DefaultsRestored());
    EXPECT_TRUE(CacheKept());
    EXPECT_EQ(app_.ExitStatus(), 1);
    // The damaged file is left byte for byte as it was, neither repaired nor replaced by a new
    // store.
    EXPECT_EQ(test::ReadFile(user), garbage);
}

TEST_F(LumiresetAppTest, MissingDefaultsFileIsCreatedEmptyInExePath) {
    // The folder exists but holds no RegInit.dat, unlike the earlier case where ExePath itself is
    // missing.
    ASSERT_TRUE(CRegistryAccess(MachineVersion, "").SetString("ExePath", files_.path().string()));
    test::ScriptedMessageBoxes boxes{IDYES, IDNO, IDNO};
    app_.InitInstance();
    ASSERT_TRUE(fs::exists(files_ / "RegInit.dat"));
    EXPECT_EQ(fs::file_size(files_ / "RegInit.dat"), 0u);
}

TEST_F(LumiresetAppTest, AsksInRealMessageBoxesWhenNoResponderIsSet) {
    struct Seen {
        QString text, caption;
        QMessageBox::Icon icon;
    };
    std::vector<Seen> seen;
    // Answers each box as it opens: No to the first question, OK to the notice.
    QTimer answerer;
    // The message box runs its own event loop inside InitInstance, and the timer fires there.
    // Without it the call would wait for a user.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come while no box is open; the next one, 10 ms later, tries again.
        if (!box) return;
        // Text, caption and icon are copied before the click, because clicking closes the box.
        seen.push_back({box->text(), box->windowTitle(), box->icon()});
        // button() returns null for a button the box does not have. The question has No, while the
        // notice falls through to OK.
        QAbstractButton* button = box->button(QMessageBox::No);
        (button ? button : box->button(QMessageBox::Ok))->click();
    });
    answerer.start(10);
    EXPECT_FALSE(app_.InitInstance());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text.toStdString(), kConfirm);
    EXPECT_EQ(seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(seen[0].caption.toStdString(), ProgramStem());
    EXPECT_EQ(seen[1].text.toStdString(), "Initialization Program is completed.");
    // A box of type MB_OK without an icon flag must not gain a default icon on its way to Qt.
    EXPECT_EQ(seen[1].icon, QMessageBox::NoIcon);
}

}  // namespace
