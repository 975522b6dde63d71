// Clearing the user settings: everything goes but the protected keys and the way to them.
#include "lumireset/reset/clear_user_key.h"

#include <gtest/gtest.h>

#include "lumireset/registry/RegistryAccess.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kProduct = "SOFTWARE\\Veltro Corporation\\Lumicrate";

bool Exists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// An absent key also gives an empty list, so an empty result proves a key was emptied only
// together with Exists.
std::vector<std::string> ValuesOf(const std::string& path) {
    std::vector<std::string> values;
    CRegistryAccess(UserAbsolute, path.c_str()).ListValues(values);
    return values;
}

void Put(const std::string& path, const std::string& name) {
    // The write creates any missing parents. A failing ASSERT leaves only this helper, while the
    // test that called it goes on.
    ASSERT_TRUE(CRegistryAccess(UserAbsolute, path.c_str()).SetString(name, "x"));
}

class ClearUserKeyTest : public testing::Test {
protected:
    test::IsolatedEnvironment env_;
};

// The product key with values, "4.1" holding "UserRegisteredApps" and "Settings",
// "Devices" and "Other"; protected names written as given.
void MakeTree(const std::string& registeredApps, const std::string& devices) {
    Put(kProduct, "Root");
    Put(kProduct + "\\4.1", "Version");
    Put(kProduct + "\\4.1\\" + registeredApps, "App");
    // A key below a protected one checks that the whole branch survives, not just its top.
    Put(kProduct + "\\4.1\\" + registeredApps + "\\Nested", "Deep");
    Put(kProduct + "\\4.1\\Settings", "S");
    // "Settings" has a child of its own, so removing it takes a walk down: a key that still has
    // subkeys is not deleted.
    Put(kProduct + "\\4.1\\Settings\\Below", "B");
    Put(kProduct + "\\" + devices, "Camera");
    Put(kProduct + "\\Other", "O");
}

TEST_F(ClearUserKeyTest, KeepsProtectedKeysAndThePathToThemEmptied) {
    MakeTree("UserRegisteredApps", "Devices");
    // The parent path and the name of the key to clear are passed separately; the parent itself is
    // not cleared.
    EXPECT_TRUE(ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate"));
    EXPECT_TRUE(Exists(kProduct));
    EXPECT_TRUE(Exists(kProduct + "\\4.1"));
    EXPECT_TRUE(Exists(kProduct + "\\4.1\\UserRegisteredApps\\Nested"));
    EXPECT_TRUE(Exists(kProduct + "\\Devices"));
    EXPECT_FALSE(Exists(kProduct + "\\4.1\\Settings"));
    EXPECT_FALSE(Exists(kProduct + "\\Other"));
    // The product key and "4.1" remain only as the way to the protected keys, so their own values
    // "Root" and "Version" must be gone.
    EXPECT_TRUE(ValuesOf(kProduct).empty());
    EXPECT_TRUE(ValuesOf(kProduct + "\\4.1").empty());
    EXPECT_EQ(ValuesOf(kProduct + "\\4.1\\UserRegisteredApps"), std::vector<std::string>{"App"});
    EXPECT_EQ(ValuesOf(kProduct + "\\4.1\\UserRegisteredApps\\Nested"),
              std::vector<std::string>{"Deep"});
    EXPECT_EQ(ValuesOf(kProduct + "\\Devices"), std::vector<std::string>{"Camera"});
}

TEST_F(ClearUserKeyTest, ProtectedKeysInOtherLetterCaseAreSpared) {
    MakeTree("userregisteredapps", "DEVICES");
    // The protected keys keep the spelling they were created with, and the comparison has to allow
    // for that.
    ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
    EXPECT_EQ(ValuesOf(kProduct + "\\4.1\\userregisteredapps"), std::vector<std::string>{"App"});
    EXPECT_EQ(ValuesOf(kProduct + "\\DEVICES"), std::vector<std::string>{"Camera"});
    EXPECT_FALSE(Exists(kProduct + "\\Other"));
}

TEST_F(ClearUserKeyTest, ProtectedKeysAreSparedWhateverTheLocale) {
    // In Turkish the lower case of "I" is a dotless letter, not "i". A comparison that follows the
    // locale would take "DEVICES" for a different name than "Devices" and delete it.
    const test::ScopedLocale turkish("tr_TR.UTF-8");
    // Without the locale installed the test would pass while proving nothing, so that is made a
    // failure.
    ASSERT_TRUE(turkish.Active());
    MakeTree("USERREGISTEREDAPPS", "DEVICES");
    ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
    EXPECT_EQ(ValuesOf(kProduct + "\\4.1\\USERREGISTEREDAPPS"), std::vector<std::string>{"App"});
    EXPECT_EQ(ValuesOf(kProduct + "\\DEVICES"), std::vector<std::string>{"Camera"});
}

TEST_F(ClearUserKeyTest, ValuesAfterALongNameGoToo) {
    MakeTree("UserRegisteredApps", "Devices");
    // A name of 300 characters would overflow a fixed buffer of 261 bytes; the clearing must
    // neither stop there nor miss "After".
    Put(kProduct, std::string(300, 'L'));
    Put(kProduct, "After");
    ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
    EXPECT_TRUE(ValuesOf(kProduct).empty());
}

TEST_F(ClearUserKeyTest, WithoutProtectedKeysTheProductKeyGoes) {
    Put(kProduct, "Root");
    Put(kProduct + "\\4.1\\Settings", "S");
    // The sibling shares the parent with the product key and shows that only the named child is
    // cleared.
    Put("SOFTWARE\\Veltro Corporation\\Sibling", "kept");
    ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
    EXPECT_FALSE(Exists(kProduct));
    EXPECT_EQ(ValuesOf("SOFTWARE\\Veltro Corporation\\Sibling"), std::vector<std::string>{"kept"});
}

TEST_F(ClearUserKeyTest, MissingTreeLeavesTheParentAsAnEmptyKey) {
    ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
    // Nothing was written beforehand, so the parent exists only because the call itself created
    // it.
    EXPECT_TRUE(Exists("SOFTWARE\\Veltro Corporation"));
    EXPECT_FALSE(Exists(kProduct));
}

TEST(IsProtectedUserKey, ComparesWholePathsWithoutCase) {
    EXPECT_TRUE(IsProtectedUserKey("software\\veltro corporation\\lumicrate\\devices"));
    EXPECT_TRUE(
        IsProtectedUserKey("SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\\UserRegisteredApps"));
    // A key below a protected one is not protected by itself, so clearing has to stop at "Devices"
    // instead of going on into it.
    EXPECT_FALSE(IsProtectedUserKey("SOFTWARE\\Veltro Corporation\\Lumicrate\\Devices\\Cam"));
    // "4.1" is not protected either. It survives only while a protected key is left below it, and
    // goes with the product key otherwise.
    EXPECT_FALSE(IsProtectedUserKey("SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1"));
}

}  // namespace
