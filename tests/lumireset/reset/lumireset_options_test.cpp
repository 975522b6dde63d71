// Lumireset's command line, its unattended answers, and the program run without a display.
#include "lumireset/reset/lumireset_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumireset/registry/RegistryAccess.h"
#include "lumireset/reset/UnattendedAnswers.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Checks the command line's parsing from a table, then the unattended answers and the display
// check by direct calls, and last runs the built program as a child process. The fixture fills a
// store and a folder with a cache file and settings, and the child is pointed at that store
// through LUMICRATE_REGISTRY_DIR. After the run a test compares the output and exit status, then
// looks in the same store and folder for what was cleared or kept. Exit status 0 means the run
// finished or was declined, 1 that a step failed, and 2 that the command line was refused.
struct OptionsCase {
    std::vector<std::string> args;
    bool valid;
    // Compared only when valid is true; in the refused rows they are placeholders.
    bool unattended, clearUserSettings, clearCache;
};

// Shows a failing case as the command line it stands for, so a row without arguments prints as
// just "lumireset".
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
    // A refusal has to come with a message, and the test ends here because there are no options to
    // compare.
    if (!options) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(options->unattended, c.unattended);
    EXPECT_EQ(options->clearUserSettings, c.clearUserSettings);
    EXPECT_EQ(options->clearCache, c.clearCache);
}

// The clear options count only together with --unattended, in any order: --clear-cache alone is
// refused, as the terminal or the dialogs would ask that question.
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
    std::ostringstream out, err;
    // The first flag answers for the user settings and the second for the cache, so below the one
    // question gets No and the other Yes.
    UnattendedAnswers answers(false, true, out, err);
    const unsigned question = MB_YESNO | MB_ICONQUESTION;
    // The go-ahead question is answered Yes whatever the two flags say.
    EXPECT_EQ(answers.Answer({nullptr,
                              "The Initialization Program restores Lumicrate to its default "
                              "settings. Do you wish to continue?",
                              "lumireset", question}),
              IDYES);
    EXPECT_EQ(answers.Answer({nullptr, "Clear user settings?", "lumireset", question}), IDNO);
    EXPECT_EQ(answers.Answer({nullptr, "Clear cache?", "lumireset", question}), IDYES);
    // A question the class does not know gets No, so a new one cannot set off a step nobody asked
    // for.
    EXPECT_EQ(answers.Answer({nullptr, "Something else?", "lumireset", question}), IDNO);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(answers.Answer({nullptr, "Initialization Program is completed.", "lumireset", MB_OK}),
              IDOK);
    EXPECT_EQ(out.str(), "Initialization Program is completed.\n");
    // The icon picks the stream: a plain notice goes to out, one with the exclamation icon to err,
    // each with a line end added.
    EXPECT_EQ(answers.Answer({nullptr, "Not done.", "lumireset", MB_OK | MB_ICONEXCLAMATION}),
              IDOK);
    EXPECT_EQ(err.str(), "Not done.\n");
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
    // Qt's offscreen platform needs no display server, so naming it is enough.
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(HasDisplay());
}

// Runs the real program without a display in env's store; its output and exit status.
struct ProgramRun {
    std::string out;
    // The exit code, or -1 when the program could not be started or did not exit by itself.
    int status;
};

// Builds one shell line and runs it with popen. args is pasted in unquoted so that it can hold
// several options, while the paths stand in single quotes and must not contain one. display is a
// piece of env's own command line, and shell runs first in the same shell, so a limit set there is
// inherited by the program. QT_QPA_PLATFORM is removed because HasDisplay would take it for a
// display.
ProgramRun RunProgram(const test::IsolatedEnvironment& env, const std::string& args,
                      const std::string& input,
                      const std::string& display = "-u DISPLAY -u WAYLAND_DISPLAY",
                      const std::string& shell = "") {
    const fs::path inputFile = env.Root() / "input.txt";
    // The unnamed stream closes at the end of this statement, so the answers are on disk before
    // the shell opens the file.
    std::ofstream(inputFile) << input;
    const std::string command = shell + "env -u QT_QPA_PLATFORM " + display +
                                " LUMICRATE_REGISTRY_DIR='" + env.RegistryDir().string() +
                                "' '" LUMIRESET_PROGRAM "' " + args + " <'" + inputFile.string() +
                                "' 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    // Read to the end before pclose, as a program still writing to a closed pipe would be ended by
    // SIGPIPE.
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    // This is the status of the shell that popen starts. A program ended by a signal shows as 128
    // plus the signal's number, or as -1 if the shell gave its own process over to it, so it
    // cannot pass for an expected 0, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class LumiresetProgramTest : public testing::Test {
protected:
    // Plants one trace for each thing a run may clear: the file CacheKept looks for and the
    // setting UserSettingsKept reads. ExePath names the folder where RegInit.dat is looked for.
    void SetUp() override {
        files_.Write("cache/LcCache/a.jpg", "x");
        ASSERT_TRUE(
            CRegistryAccess(MachineVersion, "").SetString("ExePath", files_.path().string()));
        ASSERT_TRUE(
            CRegistryAccess(UserVersion, "").SetString("CachePath", (files_ / "cache").string()));
        ASSERT_TRUE(CRegistryAccess(UserProduct, "Settings").SetString("Recent", "x"));
    }
    bool CacheKept() { return fs::exists(files_ / "cache/LcCache/a.jpg"); }
    // RegInit.dat in ExePath with one value, HKLM\Defaults's "Value".
    void WriteDefaultsFile() {
        // The three texts start 261 bytes apart, at 4, 265 and 526, and the last field ends at 526
        // + 261 = 787. Each replace puts in as many characters as it takes out, so these offsets
        // and the record's size hold.
        std::string record(787, '\0');
        record[0] = 1;
        record.replace(4, 8, "Defaults");
        record.replace(265, 5, "Value");
        record.replace(526, 1, "x");
        files_.Write("RegInit.dat", record);
    }
    bool UserSettingsKept() {
        return CRegistryAccess(UserProduct, "Settings").GetString("Recent") == "x";
    }
    test::IsolatedEnvironment env_;
    test::TempFolder files_;
};

TEST_F(LumiresetProgramTest, UnattendedAsksNothingAndPrintsTheNotice) {
    const ProgramRun run = RunProgram(env_, "--unattended --clear-cache", "");
    EXPECT_EQ(run.status, 0);
    // Standard error is part of run.out, so an exact match also shows that no question was
    // printed. There is no RegInit.dat here, and the run still counts as completed.
    EXPECT_EQ(run.out, "Initialization Program is completed.\n");
    EXPECT_FALSE(CacheKept());
    EXPECT_TRUE(UserSettingsKept());
}

// Under `ulimit -f` the store's writes fail like a full disk's, with a message and exit
// status 1, where the signal the limit raises by default would end the program unheard.
TEST_F(LumiresetProgramTest, AFileSizeLimitGivesAMessageNotASignal) {
    WriteDefaultsFile();
    // The limit applies to files and not to pipes, so the message still gets through.
    const ProgramRun run = RunProgram(env_, "--unattended --clear-user-settings", "",
                                      "-u DISPLAY -u WAYLAND_DISPLAY", "ulimit -f 1; ");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Initialization Program is not completed"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("settings store"), std::string::npos) << run.out;
    // SQLite says this when a rollback finds the transaction already ended by the failed write. It
    // must not take the place of the real cause.
    EXPECT_EQ(run.out.find("no transaction is active"), std::string::npos) << run.out;
}

TEST_F(LumiresetProgramTest, WithoutADisplayItAsksOnTheTerminal) {
    // The answers go, in order, to the go-ahead question, the user settings and the cache.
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
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with the notice.
    EXPECT_EQ(
        run.out.rfind("lumireset: cannot open the display \":4097\"; asking on the terminal\n", 0),
        0u)
        << run.out;
    EXPECT_NE(run.out.find("Initialization Program is completed."), std::string::npos);
    EXPECT_FALSE(UserSettingsKept());
}

TEST_F(LumiresetProgramTest, EndOfInputOnTheTerminalMeansNo) {
    // Empty input already declines the go-ahead question. Nothing is cleared, and declining is no
    // failure, so the status is 0.
    const ProgramRun run = RunProgram(env_, "", "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(UserSettingsKept());
    EXPECT_TRUE(CacheKept());
}

// A store that cannot be read is the reason given, not the ExePath it could not give; the
// run goes on, says which steps did not happen instead of the notice, and fails.
TEST_F(LumiresetProgramTest, UnusableStoreIsReportedAndTheRunFails) {
    // Opening the stream empties the database that SetUp filled, ExePath included, and what is
    // written instead has no SQLite header.
    std::ofstream(env_.RegistryDir() / "machine.db") << std::string(4096, 'x');
    const ProgramRun run = RunProgram(env_, "--unattended --clear-cache", "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("Initialization Program is not completed:\n"
                            "the defaults were not restored: " +
                                (env_.RegistryDir() / "machine.db").string() + " is damaged",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.out.find("ExePath"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("is completed"), std::string::npos) << run.out;
    EXPECT_FALSE(CacheKept());  // the step before went on as asked
    // The damaged file is left byte for byte as it was, neither repaired nor replaced by a new
    // store.
    EXPECT_EQ(test::ReadFile(env_.RegistryDir() / "machine.db"), std::string(4096, 'x'));
}

// Another program holds the machine-wide store for longer than the run waits: the
// defaults are not restored, and the run says so and fails.
TEST_F(LumiresetProgramTest, AStoreThatStaysBusyIsReportedAndTheRunFails) {
    WriteDefaultsFile();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((env_.RegistryDir() / "machine.db").c_str(), &holder), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would take none before its first
    // write. RunProgram returns only after the child has ended, so the lock is held for the whole
    // run.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ProgramRun run = RunProgram(env_, "--unattended --clear-user-settings", "");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the defaults were not restored: the settings store " +
                           (env_.RegistryDir() / "machine.db").string() + " stayed busy"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("is completed"), std::string::npos) << run.out;
    EXPECT_FALSE(UserSettingsKept());
    // The value from RegInit.dat never reached the store; a missing value reads as empty.
    EXPECT_EQ(CRegistryAccess(MachineAbsolute, "Defaults").GetString("Value"), "");
}

// The program as "nobody", with the store's folder and files the superuser's as the
// package installs them, and the test's own folders opened to others on the way down.
ProgramRun RunProgramAsAnotherUser(const test::IsolatedEnvironment& env,
                                   const std::vector<fs::path>& readable,
                                   std::vector<std::string> args) {
    // The listed folders may be read and entered by all. Those above them, up to the test's own
    // top folder, only gain the right to be passed through, without which a path lookup by another
    // user stops there.
    for (const fs::path& open : readable) {
        fs::permissions(open, fs::perms(0755));
        for (fs::path up = open.parent_path();
             up.string().find("/gifloom-test-") != std::string::npos; up = up.parent_path())
            fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
    }
    args.insert(args.begin(), LUMIRESET_PROGRAM);
    // execve wants an array of pointers closed by a null one. They point into args, which must not
    // change after this.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string store = "LUMICRATE_REGISTRY_DIR=" + env.RegistryDir().string();
    // The child's whole environment: with no display variables it cannot pick one up from whoever
    // runs the test.
    char* envp[] = {store.data(), nullptr};
    int output[2];
    if (pipe(output) != 0) return {"", -1};
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        // The order matters: groups first and the user last, because after setuid the process no
        // longer has the right to change its groups.
        const bool dropped = geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
                                                setuid(65534) == 0);
        if (dropped) execve(argv[0], argv.data(), envp);
        // Reached only if the rights could not be dropped or execve failed. _exit skips the exit
        // handlers and buffered output copied from the test process.
        _exit(127);
    }
    // While the parent holds a write end of its own, read would never report the end and the loop
    // below would wait forever.
    close(output[1]);
    ProgramRun run{"", -1};
    char buffer[512];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, got);
    close(output[0]);
    int status = 0;
    // Waiting comes after the reading, as a child blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Any account reads the machine-wide settings, whatever journal files the store has; only
// the superuser may write them, so another user's run says the defaults stay as they were.
TEST_F(LumiresetProgramTest, AnotherUsersRunReadsExePathAndSaysTheDefaultsWereNotRestored) {
    WriteDefaultsFile();
    sqlite3* db = nullptr;  // closed cleanly: the journal files go, as any program's close does
    ASSERT_EQ(sqlite3_open((env_.RegistryDir() / "machine.db").c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
    // Both folders are opened: one holds the store, the other is the ExePath with RegInit.dat in
    // it.
    const ProgramRun run =
        RunProgramAsAnotherUser(env_, {env_.RegistryDir(), files_.path()}, {"--unattended"});
    EXPECT_EQ(run.status, 1);
    // The exact match leaves no room for a complaint about ExePath, so the store could be read and
    // only the writing was refused.
    EXPECT_EQ(run.out,
              "Initialization Program is not completed:\n"
              "the defaults were not restored: the settings store " +
                  (env_.RegistryDir() / "machine.db").string() +
                  " may only be read by this user.\n");
}

TEST_F(LumiresetProgramTest, UsageErrorExitsWithTwo) {
    const ProgramRun run = RunProgram(env_, "--clear-cache", "");
    // Sets a refused command line apart from a run that started and failed, which gives 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("usage: lumireset"), std::string::npos);
}

}  // namespace
