// The window's Save and gifloom-cli make --exact write the same file from the same pictures
// and settings: both paths must stay one coding.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTest>
#include <string>
#include <vector>

#include <vips/vips8>

#include "framework/SliderCtrl.h"
#include "gifloom/editor/GifloomView.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"

// Builds one animation from the same three picture files twice, first through the editor's
// controls and then by running the command-line program as a child process, and compares the
// bytes. The settings are entered separately for each side, so a change to one has to be mirrored
// in the other.
extern char** environ;

namespace {

// Runs the real gifloom-cli; its exit status.
int RunCliProgram(std::vector<std::string> args) {
    args.insert(args.begin(), GIFLOOM_CLI);
    // These pointers borrow the strings in args, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, GIFLOOM_CLI, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status, so it gives -1, as a failed spawn does.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SaveAgreement : public test::EditorTest {
protected:
    // A photo-like picture, where a lossy coding shows in the bytes.
    std::string Noise(const std::string& name, int width, int height) const {
        // Three factors turn the one-band noise into three bands: a noise value of 100 becomes
        // 120, 130, 130.
        const vips::VImage noise =
            (vips::VImage::gaussnoise(width, height) * std::vector<double>{1, 0.7, 0.4} +
             std::vector<double>{20, 60, 90})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return test::Save(noise, folder / name).string();
    }
};

TEST_F(SaveAgreement, TheWindowsSaveAndMakeExactWriteTheSameBytes) {
    Start();
    const std::vector<std::string> pictures{Noise("a.png", 160, 120), Noise("b.jpg", 90, 130),
                                            Picture("c.png", 64, 64)};
    for (const std::string& picture : pictures) Add(picture);
    Click(IDC_RULE_CUSTOM);
    TypeAndLeave(IDC_WIDTH, "120");
    TypeAndLeave(IDC_HEIGHT, "100");
    Click(IDC_REPEAT);  // plays once
    // Three steps must reach 300, the counterpart of --interval 0.3 below.
    for (int step = 0; step < 3; ++step) QTest::keyClick(View().SpeedSlider, Qt::Key_Right);
    ASSERT_EQ(View().PageInterval, 300);
    const std::string window = (folder / "window.gif").string();
    dialogs.Script({window});
    Click(IDC_SAVE);
    ASSERT_TRUE(boxes.shown.empty());

    std::vector<std::string> make{"make", "--size", "120x100", "--interval", "0.3", "--once"};
    make.insert(make.end(), pictures.begin(), pictures.end());
    // Copied before any output option is added, so the runs differ only in --exact and the file
    // written.
    std::vector<std::string> exact = make;
    exact.insert(exact.end(), {"--exact", "-o", (folder / "exact.gif").string()});
    make.insert(make.end(), {"-o", (folder / "compact.gif").string()});
    ASSERT_EQ(RunCliProgram(exact), 0);
    ASSERT_EQ(RunCliProgram(make), 0);

    const std::string saved = test::ReadFile(window);
    // Keeps two empty results from passing as equal.
    ASSERT_GT(saved.size(), 100u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files.
    EXPECT_TRUE(test::ReadFile(folder / "exact.gif") == saved);
    // make's own default codes compactly: without --exact the file differs.
    EXPECT_LT(test::ReadFile(folder / "compact.gif").size(), saved.size());
}

}  // namespace
