// The help path read at start-up, and help shown through the application.
#include "gifloom/shell/help_path.h"

#include <gtest/gtest.h>

#include "framework/MessageBox.h"
#include "platform/registry/Registry.h"
#include "tests/gifloom/shell/StartedGifloom.h"
#include "tests/platform/component/UiLibraryStub.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

constexpr const char* kSuiteKey = "SOFTWARE\\Veltro Corporation\\Lumicrate";

struct HelpCase {
    const char* name;
    std::string folder;    // written as HelpPath when not empty
    std::string helpFile;  // expected; "" for the default
};

class HelpPathTest : public testing::TestWithParam<HelpCase> {
protected:
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
};

TEST_P(HelpPathTest, StartUpSetsTheHelpFileFromTheSettings) {
    if (!GetParam().folder.empty())
        test::SetMachineValue(kSuiteKey, "HelpPath", REG_SZ, GetParam().folder + '\0');
    test::StartedGifloom gifloom("");
    const std::string help = gifloom.app.HelpFilePath();
    if (GetParam().helpFile.empty()) {
        EXPECT_TRUE(help.ends_with(".hlp")) << help;
        EXPECT_EQ(help.find("Reelcraft"), std::string::npos) << help;
    } else {
        EXPECT_EQ(help, GetParam().helpFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpPathTest,
    testing::Values(HelpCase{"Absent", "", ""},
                    HelpCase{"Folder", "/opt/lumicrate/help", "/opt/lumicrate/help/Reelcraft.hlp"},
                    HelpCase{"TrailingSeparator", "/opt/h/", "/opt/h//Reelcraft.hlp"},
                    HelpCase{"Longest", "/" + std::string(258, 'h'),
                             "/" + std::string(258, 'h') + "/Reelcraft.hlp"},
                    HelpCase{"TooLong", "/" + std::string(259, 'h'), ""}),
    [](const auto& info) { return info.param.name; });

TEST(HelpPath, ANumberIsNoFolder) {
    test::IsolatedEnvironment env;
    test::SetMachineNumber(kSuiteKey, "HelpPath", 7);
    EXPECT_EQ(ReadHelpPath(), "");
}

TEST(HelpPath, AMissingHelpFileIsReported) {
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
    test::SetMachineValue(kSuiteKey, "HelpPath", REG_SZ, (env.Root() / "help").string() + '\0');
    test::StartedGifloom gifloom("");
    gifloom.app.WinHelp(0, HELP_QUIT);
    EXPECT_TRUE(boxes.shown.empty());
    gifloom.app.WinHelp(0, HELP_CONTENTS);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find((env.Root() / "help/Reelcraft.hlp").string()),
              std::string::npos);
    EXPECT_EQ(boxes.shown[0].caption, "Gifloom");
}

}  // namespace
