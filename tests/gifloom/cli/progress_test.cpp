// The progress line of the long commands: on a terminal, the share done and the time left;
// nothing with --quiet, nothing off a terminal.
#include "gifloom/cli/progress_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

struct TerminalRun {
    int exitCode;
    std::string terminal;  // what the program wrote to its standard error, a terminal
};

// The real program with a terminal for standard input and error, its output in folder.
TerminalRun RunOnTerminal(const std::string& arguments) {
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        const std::string command = "exec '" GIFLOOM_CLI "' " + arguments + " >/dev/null";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string terminal;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            terminal.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program and its terminal are gone
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, terminal};
}

class CliProgress : public testing::Test {
protected:
    void SetUp() override {
        VIPS_INIT("gifloom_cli_tests");
        // Noise, so that the pages cost the coder something and --max-bytes must search.
        const vips::VImage noise = vips::VImage::gaussnoise(96, 64).cast(VIPS_FORMAT_UCHAR);
        const vips::VImage rgb = noise.bandjoin({noise, noise}).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        for (int i = 0; i < kPictures; ++i) {
            const std::string path = (folder / ("p" + std::to_string(10 + i) + ".png")).string();
            rgb.flip(i % 2 ? VIPS_DIRECTION_HORIZONTAL : VIPS_DIRECTION_VERTICAL)
                .pngsave(path.c_str());
            pictures += " '" + path + "'";
        }
    }
    std::string Out(const std::string& name) const { return "'" + (folder / name).string() + "'"; }

    static constexpr int kPictures = 12;
    test::TempFolder folder;
    std::string pictures;
};

// Each command that works through many pages shows how far it is, and says the share done.
TEST_F(CliProgress, ATerminalSeesTheShareDoneOfEachLongCommand) {
    const std::string made = Out("made.gif");
    const struct {
        std::string arguments;
        std::vector<std::string> shown;
        const char* again = " --force";  // what lets it run again over its own files
    } cases[] = {
        {"make -o " + made + " --size 96x64" + pictures,
         {"reading: 12/12 pictures, 100%", "making: 12/12 pages, 100%"}},
        {"make --force -o " + made + " --max-bytes 20k --size 96x64" + pictures,
         {"making: 12/12 pages, 100%", "making, pass 2: 12/12 pages, 100%"}},
        {"divide " + made + " -o " + Out("pages"), {"dividing: 12/12 pages, 100%"}},
        {"grid 4x2 " + Out("pages/made-001.png") + " -o " + Out("tiles"),
         {"cutting: 8/8 tiles, 100%"}},
        {"compare " + made + pictures, {"comparing: 12/12 pages, 100%"}, ""},
        {"optimize " + made, {"making: 12/12 pages, 100%"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TerminalRun run = RunOnTerminal(c.arguments);
        EXPECT_LE(run.exitCode, 1) << run.terminal;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.terminal.find("\r" + line), std::string::npos) << run.terminal;
        // The line is ended before the program ends, so the shell's prompt stands apart.
        EXPECT_TRUE(run.terminal.ends_with("\n")) << run.terminal;

        const TerminalRun quiet = RunOnTerminal(c.arguments + " --quiet" + c.again);
        EXPECT_EQ(quiet.exitCode, run.exitCode) << quiet.terminal;
        for (const std::string& line : c.shown)
            EXPECT_EQ(quiet.terminal.find(line.substr(0, line.find(':') + 1)), std::string::npos)
                << quiet.terminal;
    }
}

// The time left is told once the pace can be judged, from the pace of the pass so far.
TEST(ProgressText, SaysTheShareDoneAndOnceThePaceIsKnownTheTimeLeft) {
    const struct {
        int pass;
        std::size_t done, total;
        double elapsed;
        const char* text;
    } cases[] = {
        {1, 0, 4, 0, "making: 0/4 pages, 0%"},
        {1, 1, 4, 0.2, "making: 1/4 pages, 25%"},
        {1, 1, 4, 2, "making: 1/4 pages, 25%, about 6 s left"},
        {1, 10, 100, 20, "making: 10/100 pages, 10%, about 3 min 00 s left"},
        {1, 1, 4000, 4, "making: 1/4000 pages, 0%, about 4 h 26 min left"},
        {3, 4, 4, 9, "making, pass 3: 4/4 pages, 100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ProgressLine::Text("making", c.pass, c.done, c.total, "pages", c.elapsed),
                  c.text);
}

}  // namespace
