// The help path read at start-up, and help shown through the application.
#include "gifloom/shell/help_path.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "framework/MessageBox.h"
#include "platform/registry/Registry.h"
#include "tests/gifloom/shell/StartedGifloom.h"
#include "tests/platform/component/UiLibraryStub.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

// Writes the HelpPath value under this key in an isolated environment, starts the application in
// the test's own process, and checks which help file it settles on and what a request for help
// then does. The value has to be written before StartedGifloom is made, because start-up reads it.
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
    // An absent and a too long folder expect the same: some default .hlp file, and not the name
    // that is joined to a set folder.
    if (GetParam().helpFile.empty()) {
        EXPECT_TRUE(help.ends_with(".hlp")) << help;
        EXPECT_EQ(help.find("Reelcraft"), std::string::npos) << help;
    } else {
        EXPECT_EQ(help, GetParam().helpFile);
    }
}

// A slash and 258 letters make 259 characters, which are still accepted; one letter more and the
// default is used. The separator is added even after an existing one, so "/opt/h/" gives
// "/opt/h//Reelcraft.hlp".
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

// Stands in for the desktop's handling of file links. Qt calls Open by its name, hence
// Q_INVOKABLE, and keeps a pointer to this object, so the destructor must withdraw the handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    Q_INVOKABLE void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
    std::vector<std::string> opened;
};

TEST(HelpPath, HelpContentsOpenTheHelpFileInTheSetFolder) {
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
    test::TempFolder folder;
    const auto help = folder.Write("Reelcraft.hlp", "help");
    test::SetMachineValue(kSuiteKey, "HelpPath", REG_SZ, folder.path().string() + '\0');
    test::StartedGifloom gifloom("");
    UrlCatcher desktop;
    gifloom.app.WinHelp(0, HELP_CONTENTS);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{help.string()});
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(HelpPath, AMissingHelpFileIsReported) {
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
    test::SetMachineValue(kSuiteKey, "HelpPath", REG_SZ, (env.Root() / "help").string() + '\0');
    test::StartedGifloom gifloom("");
    // Quitting help stays silent although the file is missing; only the request for the contents
    // reports it.
    gifloom.app.WinHelp(0, HELP_QUIT);
    EXPECT_TRUE(boxes.shown.empty());
    gifloom.app.WinHelp(0, HELP_CONTENTS);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find((env.Root() / "help/Reelcraft.hlp").string()),
              std::string::npos);
    EXPECT_EQ(boxes.shown[0].caption, "Gifloom");
}

}  // namespace

#include "help_path_test.moc"
