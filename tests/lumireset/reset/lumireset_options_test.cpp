// Lumireset's command line, its unattended answers, and the program run without a display.
#include "lumireset/reset/lumireset_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "lumireset/registry/RegistryAccess.h"
#include "lumireset/reset/UnattendedAnswers.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct OptionsCase {
    std::vector<std::string> args;
    bool valid;
    bool unattended, clearUserSettings, clearCache;
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << "lumireset";
    for (const std::string& arg : c.args) *os << ' ' << arg;
}

class LumiresetOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(LumiresetOptionsTest, Parses) {
    const OptionsCase c = GetParam();
    std::string error;
    const auto options = ParseLumiresetOptions(c.args, &error);
    ASSERT_EQ(options.has_value(), c.valid) << error;
    if (!options) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(options->unattended, c.unattended);
    EXPECT_EQ(options->clearUserSettings, c.clearUserSettings);
    EXPECT_EQ(options->clearCache, c.clearCache);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LumiresetOptionsTest,
    testing::Values(
        OptionsCase{{}, true, false, false, false},
        OptionsCase{{"--unattended"}, true, true, false, false},
        OptionsCase{{"--unattended", "--clear-cache"}, true, true, false, true},
        OptionsCase{
            {"--clear-user-settings", "--unattended", "--clear-cache"}, true, true, true, true},
        OptionsCase{{"--clear-cache"}, false, false, false, false},
        OptionsCase{{"--bogus"}, false, false, false, false},
        OptionsCase{{"/unattended"}, false, false, false, false}));

TEST(UnattendedAnswers, AnswersByOptionsAndPrintsTheNotice) {
    std::ostringstream out;
    UnattendedAnswers answers(false, true, out);
    const unsigned question = MB_YESNO | MB_ICONQUESTION;
    EXPECT_EQ(answers.Answer({nullptr,
                              "The Initialization Program restores Lumicrate to its default "
                              "settings. Do you wish to continue?",
                              "lumireset", question}),
              IDYES);
    EXPECT_EQ(answers.Answer({nullptr, "Clear user settings?", "lumireset", question}), IDNO);
    EXPECT_EQ(answers.Answer({nullptr, "Clear cache?", "lumireset", question}), IDYES);
    EXPECT_EQ(answers.Answer({nullptr, "Something else?", "lumireset", question}), IDNO);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(answers.Answer({nullptr, "Initialization Program is completed.", "lumireset", MB_OK}),
              IDOK);
    EXPECT_EQ(out.str(), "Initialization Program is completed.\n");
}

TEST(HasDisplay, FollowsTheEnvironment) {
    test::ScopedEnv display("DISPLAY", "");
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    {
        test::ScopedEnv platform("QT_QPA_PLATFORM", "");
        EXPECT_FALSE(HasDisplay());
        test::ScopedEnv x("DISPLAY", ":0");
        EXPECT_TRUE(HasDisplay());
    }
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(HasDisplay());
}

// Runs the real program without a display in env's store; its output and exit status.
struct ProgramRun {
    std::string out;
    int status;
};

ProgramRun RunProgram(const test::IsolatedEnvironment& env, const std::string& args,
                      const std::string& input,
                      const std::string& display = "-u DISPLAY -u WAYLAND_DISPLAY") {
    const fs::path inputFile = env.Root() / "input.txt";
    std::ofstream(inputFile) << input;
    const std::string command = "env -u QT_QPA_PLATFORM " + display + " LUMICRATE_REGISTRY_DIR='" +
                                env.RegistryDir().string() + "' '" LUMIRESET_PROGRAM "' " + args +
                                " <'" + inputFile.string() + "' 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class LumiresetProgramTest : public testing::Test {
protected:
    void SetUp() override {
        files_.Write("cache/LcCache/a.jpg", "x");
        ASSERT_TRUE(
            CRegistryAccess(UserVersion, "").SetString("CachePath", (files_ / "cache").string()));
        ASSERT_TRUE(CRegistryAccess(UserProduct, "Settings").SetString("Recent", "x"));
    }
    bool CacheKept() { return fs::exists(files_ / "cache/LcCache/a.jpg"); }
    bool UserSettingsKept() {
        return CRegistryAccess(UserProduct, "Settings").GetString("Recent") == "x";
    }
    test::IsolatedEnvironment env_;
    test::TempFolder files_;
};

TEST_F(LumiresetProgramTest, UnattendedAsksNothingAndPrintsTheNotice) {
    // Installed: without ExePath the run would also say that no defaults were restored.
    ASSERT_TRUE(CRegistryAccess(MachineVersion, "").SetString("ExePath", files_.path().string()));
    const ProgramRun run = RunProgram(env_, "--unattended --clear-cache", "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Initialization Program is completed.\n");
    EXPECT_FALSE(CacheKept());
    EXPECT_TRUE(UserSettingsKept());
}

TEST_F(LumiresetProgramTest, WithoutADisplayItAsksOnTheTerminal) {
    const ProgramRun run = RunProgram(env_, "", "yes\nyes\nno\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Clear user settings?"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Initialization Program is completed."), std::string::npos);
    EXPECT_FALSE(UserSettingsKept());
    EXPECT_TRUE(CacheKept());
}

TEST_F(LumiresetProgramTest, ADisplayThatCannotBeReachedFallsBackToTheTerminal) {
    const ProgramRun run =
        RunProgram(env_, "", "yes\nyes\nno\n", "-u WAYLAND_DISPLAY DISPLAY=:4097");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(
        run.out.rfind("lumireset: cannot open the display \":4097\"; asking on the terminal\n", 0),
        0u)
        << run.out;
    EXPECT_NE(run.out.find("Initialization Program is completed."), std::string::npos);
    EXPECT_FALSE(UserSettingsKept());
}

TEST_F(LumiresetProgramTest, EndOfInputOnTheTerminalMeansNo) {
    const ProgramRun run = RunProgram(env_, "", "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(UserSettingsKept());
    EXPECT_TRUE(CacheKept());
}

TEST_F(LumiresetProgramTest, UnusableStoreIsReportedAndTheRunStillEnds) {
    std::ofstream(env_.RegistryDir() / "machine.db") << std::string(4096, 'x');
    const ProgramRun run = RunProgram(env_, "--unattended", "");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("machine.db"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Initialization Program is completed."), std::string::npos);
    EXPECT_EQ(test::ReadFile(env_.RegistryDir() / "machine.db"), std::string(4096, 'x'));
}

TEST_F(LumiresetProgramTest, UsageErrorExitsWithTwo) {
    const ProgramRun run = RunProgram(env_, "--clear-cache", "");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("usage: lumireset"), std::string::npos);
}

}  // namespace
