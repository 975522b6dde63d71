// Opening the help file through the desktop's handler.
#include "platform/help.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "tests/support/TempFolder.h"

namespace {

// Stands in for the desktop as the handler of file URLs, so that OpenHelpFile starts no real
// program and the tests can see which URLs it passed on. The handler lasts as long as the object,
// so a catcher has to exist before the call under test.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt finds the method by this name at run time; renaming Open means changing the string too.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    Q_INVOKABLE void Open(const QUrl& url) { opened.push_back(url); }
    std::vector<QUrl> opened;
};

TEST(OpenHelpFile, HandsAnExistingFileToTheDesktop) {
    test::TempFolder folder;
    const auto file = folder.Write("Help Files/Reelcraft.hlp", "help");
    UrlCatcher desktop;
    EXPECT_TRUE(OpenHelpFile(file.string()));
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].toLocalFile().toStdString(), file.string());
}

TEST(OpenHelpFile, RefusesWhatIsNotAFile) {
    test::TempFolder folder;
    UrlCatcher desktop;
    EXPECT_FALSE(OpenHelpFile((folder / "missing.hlp").string()));
    // The folder exists, so a check for existence alone would let it through.
    EXPECT_FALSE(OpenHelpFile(folder.path().string()));
    EXPECT_FALSE(OpenHelpFile(""));
    EXPECT_TRUE(desktop.opened.empty());
}

}  // namespace

#include "help_test.moc"
