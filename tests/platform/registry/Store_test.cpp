// The store's files: damaged or foreign files refused untouched, writers at once both served,
// the machine-wide store readable by every account.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

namespace {

LONG CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    const LONG status =
        RegCreateKeyExA(root, path.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status;
}

TEST(Store, FileThatIsNotADatabaseIsRefusedAndLeftAsItIs) {
    test::IsolatedEnvironment env;
    const std::string garbage(8192, 'G');
    const auto path = env.RegistryDir() / "machine.db";
    std::ofstream(path, std::ios::binary) << garbage;

    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software"), ERROR_BADDB);
    EXPECT_NE(RegLastStoreError().find(path.string()), std::string::npos);
    EXPECT_TRUE(test::ReadFile(path) == garbage);
    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), ERROR_SUCCESS);  // the other root works
}

TEST(Store, ForeignDatabaseIsRefusedAndLeftAsItIs) {
    test::IsolatedEnvironment env;
    const auto path = env.RegistryDir() / "user.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos(id INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = test::ReadFile(path);

    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), ERROR_BADDB);
    EXPECT_NE(RegLastStoreError().find("not a settings store"), std::string::npos);
    EXPECT_TRUE(test::ReadFile(path) == before);
}

// The store's folder, or one above it, is a file: the message names that file.
TEST(Store, FolderThatIsAFileIsNamedAsOne) {
    for (const char* below : {"", "/registry"}) {
        test::IsolatedEnvironment env;
        const auto blocker = env.Root() / "file";
        std::ofstream(blocker) << "x";
        test::ScopedEnv dir("LUMICRATE_REGISTRY_DIR", blocker.string() + below);
        EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), ERROR_CANTOPEN);
        EXPECT_NE(RegLastStoreError().find(blocker.string() + " is a file, not a folder"),
                  std::string::npos)
            << RegLastStoreError();
        EXPECT_EQ(test::ReadFile(blocker), "x");
    }
}

// Reads HKLM\Shared's value as "nobody" in a child process: the store folder and file are
// the superuser's, as the package installs them. Returns "status:data message".
std::string ReadMachineValueAsAnotherUser(const std::filesystem::path& root) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        // The folders above the test's own may be closed to others: enter it first.
        const bool dropped =
            chdir(root.c_str()) == 0 && setenv("LUMICRATE_REGISTRY_DIR", "registry", 1) == 0 &&
            (geteuid() != 0 ||
             (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0));
        RegClearStoreError();
        std::string answer = "not dropped";
        HKEY key = nullptr;
        if (dropped) {
            LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_READ, &key);
            char data[64] = {};
            DWORD size = sizeof data - 1;
            if (status == ERROR_SUCCESS) {
                status = RegQueryValueExA(key, "Value", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(data), &size);
                RegCloseKey(key);
            }
            answer = std::to_string(status) + ":" + data + " " + RegLastStoreError();
        }
        const bool written = write(pipe_ends[1], answer.data(), answer.size()) > 0;
        _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

// Whether the journal files are there or not, every account reads the machine-wide
// settings: once the store is closed cleanly by a program that folds its journal in, and
// while the store's own writes left whatever they leave.
TEST(Store, MachineStoreIsReadableByEveryUserWhateverItsJournalFiles) {
    for (const bool closedCleanly : {true, false}) {
        test::IsolatedEnvironment env;
        const auto folder = env.RegistryDir();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, "", 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        if (closedCleanly) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((folder / "machine.db").c_str(), &db), SQLITE_OK);
            sqlite3_exec(db, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ASSERT_FALSE(std::filesystem::exists(folder / "machine.db-shm"));
        }
        // SQLite resolves the store's path from the root down, so the test's own folders
        // above it must let others through, as /etc does.
        for (auto open = env.Root(); open.filename().string().starts_with("gifloom-test-");
             open = open.parent_path().parent_path())
            std::filesystem::permissions(open, std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        EXPECT_EQ(ReadMachineValueAsAnotherUser(env.Root()), "0:kept ") << closedCleanly;
    }
}

// Two programs writing at once: each waits its turn instead of failing.
TEST(Store, TwoProcessesWritingAtOnceBothSucceed) {
    test::IsolatedEnvironment env;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Start"), ERROR_SUCCESS);
    auto write = [](int who) {
        int failures = 0;
        for (int i = 0; i < 100; ++i)
            if (CreateKey(HKEY_LOCAL_MACHINE,
                          "W" + std::to_string(who) + "\\" + std::to_string(i)) != ERROR_SUCCESS)
                ++failures;
        return failures;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(write(1));
    EXPECT_EQ(write(0), 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* key : {"W0", "W1"}) {
        DWORD subkeys = 0;
        HKEY handle = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle), ERROR_SUCCESS);
        RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        EXPECT_EQ(subkeys, 100u) << key;
    }
}

}  // namespace
