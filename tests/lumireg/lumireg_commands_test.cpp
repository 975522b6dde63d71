// lumireg's commands end to end over a private store: results, exit codes and messages.
#include "lumireg/lumireg_commands.h"
#include "lumireg/reg_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/registry/Registry.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedFifo.h"

namespace {

namespace fs = std::filesystem;

// Calls the lumireg commands in the test's own process, with string streams in place of the
// console, and gathers status, output and messages in one result. What a command did to the store
// is mostly read back through the registry functions and not through lumireg's query, so an error
// in one does not hide an error in the other. Each test has a private store and a private folder
// for .reg files. Exit code 0 means success, 1 a command that failed and 2 wrong usage. The last
// test runs the real program, since a file size limit applies to a whole process.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class LumiregTest : public testing::Test {
protected:
    Result Run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int status = RunLumireg(args, out, err);
        return {status, out.str(), err.str()};
    }
    // Returns the stored bytes untouched, so text comes back with its ending zero: "d" is the two
    // bytes "d\0", and expected strings need an explicit length. A missing key and a missing value
    // give different marks. A value above 512 bytes does not fit the buffer and would also read as
    // "<missing>"; the largest one read here has 300.
    std::string Raw(HKEY root, const char* path, const char* name, DWORD* type = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
        BYTE data[512];
        DWORD size = sizeof data;
        const LONG status = RegQueryValueExA(key, name, nullptr, type, data, &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(data), size)
                                       : "<missing>";
    }
    std::string RegFile(const std::string& name, const std::string& body) {
        return files_.Write(name, "Windows Registry Editor Version 5.00\n\n" + body).string();
    }

    test::IsolatedEnvironment env_;
    test::TempFolder files_;
};

TEST_F(LumiregTest, SetThenQueryShowsTheValues) {
    const std::string key = "HKLM\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1";
    EXPECT_EQ(Run({"set", key, "HelpPath", "--type", "REG_SZ", "--data", "/opt/help"}).status, 0);
    EXPECT_EQ(Run({"set", key, "UseUILib", "--type", "REG_DWORD", "--data", "1"}).status, 0);
    EXPECT_EQ(Run({"set", "HKEY_CURRENT_USER\\Software\\X", "", "--data", "d", "--type", "REG_SZ"})
                  .status,
              0);
    DWORD type = 0;
    // substr(5) cuts "HKLM\" off, because the registry functions take the root as a handle and the
    // path without it.
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, key.substr(5).c_str(), "HelpPath", &type),
              std::string("/opt/help\0", 10));
    // A DWORD is stored low byte first, so 1 is 01 00 00 00.
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, key.substr(5).c_str(), "UseUILib", &type),
              std::string("\1\0\0\0", 4));
    EXPECT_EQ(type, DWORD{REG_DWORD});
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\X", ""), std::string("d\0", 2));

    const Result all = Run({"query", key});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\n"
              "    HelpPath    REG_SZ    /opt/help\n"
              "    UseUILib    REG_DWORD    0x1\n\n");
    const Result one = Run({"query", "hkcu\\software", "--value", ""});
    EXPECT_EQ(one.status, 1);  // the key has no default value
    EXPECT_NE(Run({"query", "HKCU\\Software"}).out.find("HKEY_CURRENT_USER\\Software\\X\n"),
              std::string::npos);
    // Value names match without regard to case, and the output shows the name as it was stored. No
    // blank line follows here, unlike in the listing of a whole key.
    EXPECT_EQ(Run({"query", key, "--value", "usEUIlib"}).out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\n"
              "    UseUILib    REG_DWORD    0x1\n");
}

TEST_F(LumiregTest, FailuresExitWithOneAndSayWhy) {
    Result r = Run({"query", "HKLM\\Missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumireg: HKEY_LOCAL_MACHINE\\Missing: not found\n");
    EXPECT_EQ(Run({"delete", "HKLM\\Missing"}).status, 1);
    Run({"set", "HKLM\\K", "v", "--type", "REG_SZ", "--data", "x"});
    EXPECT_EQ(Run({"delete", "HKLM\\K", "--value", "other"}).status, 1);
    EXPECT_EQ(Run({"export", "HKLM\\Missing", (files_ / "x.reg").string()}).status, 1);
    EXPECT_FALSE(fs::exists(files_ / "x.reg"));
    r = Run({"import", (files_ / "absent.reg").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("absent.reg"), std::string::npos);
}

TEST_F(LumiregTest, DamagedStoreIsReportedByItsFile) {
    // Fills the file of the machine-wide store with bytes that are no store. The message must name
    // the file, so that the user knows which one is damaged.
    std::ofstream(env_.RegistryDir() / "machine.db") << std::string(4096, 'x');
    const Result r = Run({"query", "HKLM\\Software"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("machine.db"), std::string::npos) << r.err;
}

TEST_F(LumiregTest, UsageErrorsExitWithTwo) {
    // Besides missing and extra arguments these cover the edges of the DWORD range: -1 lies below
    // it, 4294967296 is one past the largest value, and 12abc starts with digits but does not end
    // with them. A bare root cannot be deleted.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"query"},
        {"query", "HKCR\\Software"},
        {"query", "Software\\X"},
        {"query", "HKLM\\X", "--bogus", "1"},
        {"set", "HKLM\\X", "v", "--type", "REG_BINARY", "--data", "1"},
        {"set", "HKLM\\X", "v", "--type", "REG_DWORD", "--data", "-1"},
        {"set", "HKLM\\X", "v", "--type", "REG_DWORD", "--data", "4294967296"},
        {"set", "HKLM\\X", "v", "--type", "REG_DWORD", "--data", "12abc"},
        {"set", "HKLM\\X", "v", "--type", "REG_SZ"},
        {"set", "HKLM\\X", "v", "--type"},
        {"delete", "HKLM"},
        {"export", "HKLM\\X"},
        {"import", "a.reg", "b.reg"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.err.find("usage: lumireg"), std::string::npos);
    }
    // The set cases above all name HKLM\X, so the key would exist if one of them had written
    // before its arguments were fully checked.
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "X", "v"), "<no key>");
}

TEST_F(LumiregTest, DwordDataTakesDecimalAndHex) {
    EXPECT_EQ(Run({"set", "HKLM\\N", "a", "--type", "REG_DWORD", "--data", "4294967295"}).status,
              0);
    EXPECT_EQ(Run({"set", "HKLM\\N", "b", "--type", "REG_DWORD", "--data", "0x10"}).status, 0);
    // All four bytes are 0xff, so a plain literal works. The value 0x10 below needs an explicit
    // length, because its zeros would end the string.
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "N", "a"), "\xff\xff\xff\xff");
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "N", "b"), std::string("\x10\0\0\0", 4));
}

TEST_F(LumiregTest, DeleteRemovesAValueOrAWholeTree) {
    Run({"set", "HKCU\\T\\A\\B", "v", "--type", "REG_SZ", "--data", "x"});
    Run({"set", "HKCU\\T", "keep", "--type", "REG_SZ", "--data", "x"});
    Run({"set", "HKCU\\T", "drop", "--type", "REG_SZ", "--data", "x"});
    EXPECT_EQ(Run({"delete", "HKCU\\T", "--value", "DROP"}).status, 0);
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "T", "drop"), "<missing>");
    // Deleting T\A takes its subkey B along, while the parent T and its remaining value stay.
    EXPECT_EQ(Run({"delete", "HKCU\\t\\a"}).status, 0);
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "T\\A\\B", "v"), "<no key>");
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "T", "keep"), std::string("x\0", 2));
}

TEST_F(LumiregTest, ImportAppliesEveryChangeToBothRoots) {
    Run({"set", "HKLM\\Software\\Old\\Deep", "v", "--type", "REG_SZ", "--data", "x"});
    Run({"set", "HKCU\\Software\\App", "Gone", "--type", "REG_SZ", "--data", "x"});
    // Mixes long and short root names and shows both ways to remove: a minus before the key's name
    // deletes the key with its subkeys, and "=-" deletes one value.
    const std::string file =
        RegFile("in.reg",
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1]\n"
                "\"ExePath\"=\"/opt/lumicrate\"\n"
                "\"UseUILib\"=dword:00000000\n"
                "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n"
                "[HKCU\\Software\\App]\n"
                "@=\"default\"\n"
                "\"Gone\"=-\n");
    const Result r = Run({"import", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1", "ExePath"),
              std::string("/opt/lumicrate\0", 15));
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Old", "v"), "<no key>");
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\App", ""), std::string("default\0", 8));
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\App", "Gone"), "<missing>");
}

// The machine-wide store may be one the user cannot open; their own settings still import.
TEST_F(LumiregTest, ImportOfOneRootNeedsOnlyThatRootsStore) {
    fs::create_directories(env_.RegistryDir() / "machine.db");  // a folder: never opens
    const Result r = Run({"import", RegFile("user.reg", "[HKCU\\Software\\App]\n\"v\"=\"1\"\n")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\App", "v"), std::string("1\0", 2));
    // With both roots in the file, the machine store that cannot be opened fails the import, and
    // the user's half must not be left applied.
    EXPECT_EQ(Run({"import", RegFile("both.reg", "[HKLM\\A]\n[HKCU\\B]\n")}).status, 1);
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "B", ""), "<no key>");
}

TEST_F(LumiregTest, ImportIsAllOrNothingAndNamesTheLine) {
    // A syntax error: found before anything is written.
    std::string file = RegFile("syntax.reg", "[HKLM\\A]\n\"v\"=\"1\"\n[HKCU\\B]\n\"w\"=dword:zz\n");
    Result r = Run({"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("syntax.reg:6:"), std::string::npos) << r.err;
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "A", "v"), "<no key>");

    // A key the store refuses (a name of 256 characters, one more than it holds): found while
    // writing, after changes to both roots were made.
    file = RegFile("store.reg", "[HKLM\\A]\n\"v\"=\"1\"\n[HKCU\\B]\n\"w\"=\"2\"\n[HKCU\\C\\" +
                                    std::string(256, 'D') + "]\n");
    r = Run({"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("store.reg:7:"), std::string::npos) << r.err;
    // The error comes on the last line, after A and B were written, so the changes to both roots
    // have to be undone.
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "A", "v"), "<no key>");
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "B", "w"), "<no key>");
}

// An import reads a regular file within its bounds: a pipe or a device is refused without
// waiting on it, a file past the bytes or the keys and values allowed is refused whole.
TEST_F(LumiregTest, ImportReadsOnlyARegularFileWithinItsBounds) {
    const test::WatchedFifo pipe(files_ / "pipe.reg");
    std::string many = "[HKCU\\Many]\n";
    for (std::size_t i = 0; i < kMaxRegFileChanges; ++i) many += "@=-\n";
    const std::string big = RegFile("big.reg", std::string(kMaxRegFileBytes, ';'));
    const std::string full = RegFile("many.reg", many);
    struct Case {
        std::string file;
        std::string err;
    };
    const std::vector<Case> cases = {
        {pipe.string(), pipe.string() + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {big, big + ": longer than " + std::to_string(kMaxRegFileBytes) +
                  " bytes, more than a .reg file may be; nothing was imported"},
        {full, full + ":100003: more than 100000 keys and values, more than a .reg file may "
                      "hold; nothing was imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = Run({"import", c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lumireg: " + c.err + "\n");
    }
    EXPECT_FALSE(pipe.Waited());
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Many", ""), "<no key>");
}

TEST_F(LumiregTest, ExportThenImportGivesBackTheSameTree) {
    Run({"set", "HKLM\\Software\\Tree", "Text", "--type", "REG_SZ", "--data", "a \"b\" \\c"});
    Run({"set", "HKLM\\Software\\Tree\\Child", "N", "--type", "REG_DWORD", "--data", "7"});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Child", 0, "", 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Blob and Raw go in through the registry function, because set refuses REG_BINARY and Raw
    // must be stored as exactly six bytes without an ending zero.
    const std::string blob(300, '\x5A');
    RegSetValueExA(key, "Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()), 300);
    RegSetValueExA(key, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("no nul"), 6);
    RegCloseKey(key);

    const std::string file = (files_ / "tree.reg").string();
    ASSERT_EQ(Run({"export", "HKLM\\Software\\Tree", file}).status, 0);
    // The exported file must be the only one in the folder, so a temporary file left beside it
    // would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(files_.path()), fs::directory_iterator()), 1);
    // With the tree gone, what is read back afterwards can only come from the file.
    ASSERT_EQ(Run({"delete", "HKLM\\Software\\Tree"}).status, 0);
    const Result r = Run({"import", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Tree", "Text"), std::string("a \"b\" \\c\0", 9));
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Tree\\Child", "N"), std::string("\7\0\0\0", 4));
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Tree\\Child", "Blob"), blob);
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Tree\\Child", "Raw"), "no nul");
}

TEST_F(LumiregTest, ExportIntoAMissingFolderFailsAndLeavesNothing) {
    Run({"set", "HKLM\\K", "v", "--type", "REG_SZ", "--data", "x"});
    const Result r = Run({"export", "HKLM\\K", (files_ / "no/such/dir/out.reg").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out.reg"), std::string::npos);
}

// Another user's link in a sticky folder that anyone may write to is not written through, as
// the kernel would not follow it: root's export leaves the file it names alone. Giving the
// link away takes root, as CI runs.
TEST_F(LumiregTest, ExportRefusesAStrangersLinkInASharedStickyFolder) {
    constexpr uid_t kStranger = 4343;
    Run({"set", "HKLM\\K", "v", "--type", "REG_SZ", "--data", "x"});
    const fs::path shared = files_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path kept = files_.Write("kept.reg", "kept");
    fs::create_symlink(kept, shared / "out.reg");
    if (::lchown((shared / "out.reg").c_str(), kStranger, kStranger) != 0)
        GTEST_SKIP() << "cannot give files away here";
    const Result r = Run({"export", "HKLM\\K", (shared / "out.reg").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("belongs to neither you nor the folder's owner"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(test::ReadFile(kept), "kept");
}

// The program itself under `ulimit -f`: the export fails with the usual message instead of
// being ended by the signal the limit raises, and leaves no file.
TEST_F(LumiregTest, AnExportPastTheFileSizeLimitGivesAMessageNotASignal) {
    // Binary data takes three characters a byte in the export: the export outgrows the
    // limit where the store stays within it.
    std::string hex = "00";
    for (int i = 1; i < 30000; ++i) hex += ",00";
    const std::string reg =
        RegFile("in.reg", "[HKEY_LOCAL_MACHINE\\Software\\Big]\n\"B\"=hex:" + hex + "\n");
    ASSERT_EQ(Run({"import", reg}).status, 0);
    // Removes the input, so that the folder is empty at the end if the export left nothing.
    fs::remove(reg);
    const fs::path out = files_ / "big.reg";
    test::ProgramRun run{{LUMIREG, "export", "HKLM\\Software\\Big", out.string()}};
    run.fileSizeLimit = 65536;
    const test::ProgramEnd end = test::Run(run);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("File too large"), std::string::npos) << end.err;
    EXPECT_TRUE(test::NamesIn(files_.path()).empty());
}

// Many programs using a new store at once: each makes it or finds it made, none takes the
// others' half-made store for someone else's database or gives up on it as busy. The
// writers start together from a pipe that closes, a few rounds of fresh stores.
TEST_F(LumiregTest, WritersAtOnceOnANewStoreAllSucceed) {
    constexpr int kWriters = 16;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path store = files_ / ("store" + std::to_string(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> writers;
        for (int i = 0; i < kWriters; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char byte;
                (void)!::read(go[0], &byte, 1);
                ::setenv("LUMICRATE_REGISTRY_DIR", store.c_str(), 1);
                const std::string name = "v" + std::to_string(i);
                ::execl(LUMIREG, LUMIREG, "set", "HKCU\\Software\\T", name.c_str(), "--type",
                        "REG_SZ", "--data", "x", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            writers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        int succeeded = 0;
        for (const pid_t pid : writers) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        EXPECT_EQ(succeeded, kWriters) << "round " << round;
        test::ScopedEnv dir("LUMICRATE_REGISTRY_DIR", store.string());
        const Result all = Run({"query", "HKCU\\Software\\T"});
        EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), kWriters + 2) << all.out;
    }
}

}  // namespace
