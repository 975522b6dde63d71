// The store's files: damaged or foreign files refused untouched, writers at once both served.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>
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

TEST(Store, UnusableFolderGivesCantOpen) {
    test::IsolatedEnvironment env;
    const auto blocker = env.Root() / "file";
    std::ofstream(blocker) << "x";
    test::ScopedEnv dir("LUMICRATE_REGISTRY_DIR", (blocker / "registry").string());
    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), ERROR_CANTOPEN);
    EXPECT_FALSE(RegLastStoreError().empty());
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
