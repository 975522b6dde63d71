// Grouping many registry calls into one transaction: all of them kept, or none.
#include "platform/registry/RegistryTransaction.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

namespace {

// Writes and looks up keys through the ordinary registry calls while a RegistryTransaction is
// open, then checks what remains after it ends. The calls are not given the group: they join it by
// using the same root on the same thread. Commit keeps the work, and a group destroyed without it
// takes the work back.
LONG SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(root, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    // Closing leaves status alone, so the caller still sees why setting the value failed.
    RegCloseKey(key);
    return status;
}

// Any failure to open counts as absent, not just a key that was not found.
bool HasKey(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(RegistryTransaction, CommitKeepsEveryCall) {
    test::IsolatedEnvironment env;
    {
        // The scope ends the group before the checks below, so they see what was really kept.
        RegistryTransaction group(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(group.Status(), ERROR_SUCCESS);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, ("K\\" + std::to_string(i)).c_str(), "v", "x"),
                      ERROR_SUCCESS);
        EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, "K\\49"));  // the group sees its own work
        ASSERT_EQ(group.Commit(), ERROR_SUCCESS);
    }
    EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, "K\\0"));
    EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, "K\\49"));
}

TEST(RegistryTransaction, WithoutCommitNothingIsKept) {
    test::IsolatedEnvironment env;
    ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "Before", "v", "x"), ERROR_SUCCESS);
    {
        RegistryTransaction group(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "During", "v", "x"), ERROR_SUCCESS);
        // A deletion is undone as well as a creation, so "Before" has to come back.
        ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Before"), ERROR_SUCCESS);
    }
    EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, "Before"));
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, "During"));
}

TEST(RegistryTransaction, OtherRootAndOtherThreadsStayOutsideTheGroup) {
    test::IsolatedEnvironment env;
    RegistryTransaction group(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "Grouped", "v", "x"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "Alone", "v", "x"), ERROR_SUCCESS);
    // Starts as true so that the false below can only come from the lookup in the thread.
    bool seenElsewhere = true;
    std::thread([&] { seenElsewhere = HasKey(HKEY_LOCAL_MACHINE, "Grouped"); }).join();
    EXPECT_FALSE(seenElsewhere);  // not yet committed
    ASSERT_EQ(group.Commit(), ERROR_SUCCESS);
    std::thread([&] { seenElsewhere = HasKey(HKEY_LOCAL_MACHINE, "Grouped"); }).join();
    EXPECT_TRUE(seenElsewhere);
    EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, "Alone"));
}

TEST(RegistryTransaction, FailedCallInsideIsUndoneAloneAndBadRootRefused) {
    test::IsolatedEnvironment env;
    // This temporary is gone at the end of the statement.
    EXPECT_EQ(RegistryTransaction(reinterpret_cast<HKEY>(1)).Status(), ERROR_INVALID_HANDLE);
    RegistryTransaction group(HKEY_CURRENT_USER);
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "A\\B", "v", "x"), ERROR_SUCCESS);
    // Refused because "A" still holds "B". The group stays usable, and the earlier "A\\B" is kept
    // by the commit.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED);
    // A second group on the same root is refused while the first is open, and its end does not end
    // the first: the commit below still succeeds.
    EXPECT_EQ(RegistryTransaction(HKEY_CURRENT_USER).Status(), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(group.Commit(), ERROR_SUCCESS);
    EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, "A\\B"));
}

}  // namespace
