// CRegistryAccess: where each scope leads, the 260-byte reads, lists and the subkey deletion.
#include "lumireset/registry/RegistryAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// The raw value at root\path, "<missing>" when there is none; its type in *type.
std::string Raw(HKEY root, const std::string& path, const char* name, DWORD* type = nullptr) {
    // The key is opened with plain registry calls instead of CRegistryAccess, so a fault shared by
    // the class's writer and reader cannot hide itself.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    BYTE data[1024];
    DWORD size = sizeof data;
    // size goes in as the buffer's capacity and comes back as the byte count of the value. A value
    // over 1024 bytes fails the query and so also reads as "<missing>".
    const LONG status = RegQueryValueExA(key, name, nullptr, type, data, &size);
    RegCloseKey(key);
    // The bytes are returned whole, with the NUL that ends a stored text: "text" comes back as
    // five bytes, which is why expectations spell out the NUL.
    return status == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(data), size) : "<missing>";
}

// Opening with KEY_READ never creates a key, so the check can be made at any point without
// changing what later checks see.
bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The class string a key was given at its creation, or "?" when the key cannot be opened, which
// keeps a missing key apart from one with an empty class.
std::string Class(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "?";
    char text[64];
    // On return the size is the length without the terminating NUL, so the string built from it
    // compares equal to a plain literal.
    DWORD size = sizeof text;
    RegQueryInfoKeyA(key, text, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return std::string(text, size);
}

const std::string kProduct = "SOFTWARE\\Veltro Corporation\\Lumicrate";

// One scope with the root and full path it must lead to, written out by hand so that the mapping
// under test is not used to check itself.
struct ScopeCase {
    std::int32_t scope;
    HKEY root;
    std::string path;  // where subkey "Sub" ends up
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing parameter
// through it instead of dumping the bytes of the struct.
void PrintTo(const ScopeCase& c, std::ostream* os) {
    *os << "scope " << c.scope;
}

class RegistryAccessScope : public testing::TestWithParam<ScopeCase> {
protected:
    // GoogleTest builds a new fixture for each parameter, so no scope can pass on a key that
    // another one wrote.
    test::IsolatedEnvironment env_;
};

TEST_P(RegistryAccessScope, WritesAndReadsTheKeyTheScopeNames) {
    const ScopeCase c = GetParam();
    const CRegistryAccess access(c.scope, "Sub");
    ASSERT_TRUE(access.SetString("Name", "text"));
    // Four letters and the terminator make five bytes; the explicit length keeps the NUL that a
    // plain literal would lose in the conversion.
    EXPECT_EQ(Raw(c.root, c.path, "Name"), std::string("text\0", 5));
    // The value was written as "Name", so value names have to match without regard to letter case.
    EXPECT_EQ(access.GetString("NAME"), "text");
    EXPECT_EQ(Class(c.root, c.path), "Application Global Data");
}

// The version scopes go through "4.1", the product scopes stop at the product key, and the
// absolute scopes take the subkey as the whole path below the root.
INSTANTIATE_TEST_SUITE_P(
    Scopes, RegistryAccessScope,
    testing::Values(ScopeCase{MachineVersion, HKEY_LOCAL_MACHINE, kProduct + "\\4.1\\Sub"},
                    ScopeCase{MachineProduct, HKEY_LOCAL_MACHINE, kProduct + "\\Sub"},
                    ScopeCase{MachineAbsolute, HKEY_LOCAL_MACHINE, "Sub"},
                    ScopeCase{UserVersion, HKEY_CURRENT_USER, kProduct + "\\4.1\\Sub"},
                    ScopeCase{UserProduct, HKEY_CURRENT_USER, kProduct + "\\Sub"},
                    ScopeCase{UserAbsolute, HKEY_CURRENT_USER, "Sub"}));

class RegistryAccessTest : public testing::Test {
protected:
    test::IsolatedEnvironment env_;
};

TEST_F(RegistryAccessTest, EmptySubkeyNamesTheBaseKeyItself) {
    // A null subkey and, further down, an empty one both have to lead to the base key, with no
    // trailing backslash or unnamed child.
    ASSERT_TRUE(CRegistryAccess(UserVersion, nullptr).SetDword("Count", 0x01020304));
    DWORD type = 0;
    // The number is stored lowest byte first, so 0x01020304 reads back as 04 03 02 01. None of
    // these bytes is zero, so the plain literal compares all four.
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, kProduct + "\\4.1", "Count", &type), "\4\3\2\1");
    EXPECT_EQ(type, DWORD{REG_DWORD});
    ASSERT_TRUE(CRegistryAccess(MachineProduct, "").SetString("ExePath", "/opt"));
    EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, kProduct, "ExePath"), std::string("/opt\0", 5));
}

TEST_F(RegistryAccessTest, InvalidScopeFailsEveryOperationAndTouchesNothing) {
    for (const std::int32_t scope : {0, 7, -1}) {
        const CRegistryAccess access(scope, "Sub");
        // The list starts with an entry so that a failing call which clears it would be noticed,
        // not just one that adds to it.
        std::vector<std::string> list{"kept"};
        HKEY key = nullptr;
        EXPECT_FALSE(access.OpenForRead(&key));
        EXPECT_FALSE(access.OpenForWrite(&key));
        EXPECT_EQ(access.GetString("v"), "");
        EXPECT_FALSE(access.SetString("v", "x"));
        EXPECT_FALSE(access.SetDword("v", 1));
        EXPECT_FALSE(access.DeleteValue("v"));
        EXPECT_FALSE(access.ListValues(list));
        EXPECT_FALSE(access.ListSubkeys(list));
        EXPECT_FALSE(access.DeleteSubkey("child"));
        EXPECT_EQ(list, std::vector<std::string>{"kept"});
    }
    // Falling back to an absolute scope would have left "Sub" directly below one of the roots, so
    // both are looked at.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Sub"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Sub"));
}

TEST_F(RegistryAccessTest, GetStringReadsAtMost260BytesWhateverTheType) {
    const CRegistryAccess access(UserAbsolute, "Strings");
    // The limit counts the terminator: 259 letters and a NUL are exactly 260 bytes and fit, while
    // 260 letters need 261 and give an empty string, not a shortened text.
    ASSERT_TRUE(access.SetString("Fits", std::string(259, 'a')));
    ASSERT_TRUE(access.SetString("TooLong", std::string(260, 'b')));
    // Stored lowest byte first this is 41 42 43 00, which reads as the text "ABC" ended by its own
    // zero byte; GetString does not look at the value's type.
    ASSERT_TRUE(access.SetDword("Number", 0x00434241));
    EXPECT_EQ(access.GetString("Fits"), std::string(259, 'a'));
    EXPECT_EQ(access.GetString("TooLong"), "");
    EXPECT_EQ(access.GetString("Number"), "ABC");
    EXPECT_EQ(access.GetString("Missing"), "");
    EXPECT_EQ(CRegistryAccess(UserAbsolute, "NoSuchKey").GetString("Fits"), "");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "NoSuchKey"));  // reading creates nothing
}

TEST_F(RegistryAccessTest, EmptyTextIsOneNulByteAndWritesCreateTheirKey) {
    // Neither "New" nor "New\\Key" exists yet, so the write has to make the parent as well as the
    // key.
    ASSERT_TRUE(CRegistryAccess(UserAbsolute, "New\\Key").SetString("Empty", ""));
    EXPECT_EQ(Raw(HKEY_CURRENT_USER, "New\\Key", "Empty"), std::string(1, '\0'));
    // False here stands for the absent value, not for the absent key, because deleting opens the
    // key for writing and thereby creates it.
    EXPECT_FALSE(CRegistryAccess(UserAbsolute, "Other").DeleteValue("absent"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Other"));  // the key was made to look in it
}

TEST_F(RegistryAccessTest, ListsAppendEveryNameLongOnesIncluded) {
    const CRegistryAccess access(UserAbsolute, "Lists");
    std::vector<std::string> list{"before"};
    // The empty name is the key's default value. Writing and deleting it leaves a key that exists
    // but holds no values.
    ASSERT_TRUE(access.SetString("", "x"));  // reads open the key, which writing made
    ASSERT_TRUE(access.DeleteValue(""));
    // A key without values is a success that adds nothing; only a key that cannot be opened makes
    // listing fail, as the last check of this test shows.
    EXPECT_TRUE(access.ListValues(list));
    EXPECT_EQ(list, std::vector<std::string>{"before"});

    access.SetString("one", "1");
    // The long name sits between two short ones, so a listing that skips it and one that stops at
    // it would both be caught.
    access.SetString(std::string(300, 'n'), "too long a name for 261 bytes");
    access.SetString("three", "3");
    EXPECT_TRUE(access.ListValues(list));
    EXPECT_EQ(list, (std::vector<std::string>{"before", "one", std::string(300, 'n'), "three"}));

    // "b" is created before "A" but expected after it, so the subkeys are not listed in order of
    // creation.
    CRegistryAccess(UserAbsolute, "Lists\\b").SetString("v", "");
    CRegistryAccess(UserAbsolute, "Lists\\A").SetString("v", "");
    list.clear();
    EXPECT_TRUE(access.ListSubkeys(list));
    EXPECT_EQ(list, (std::vector<std::string>{"A", "b"}));
    EXPECT_FALSE(CRegistryAccess(UserAbsolute, "Absent").ListValues(list));
}

TEST_F(RegistryAccessTest, DeleteSubkeyRemovesOnlyAChildWithoutSubkeys) {
    const CRegistryAccess parent(UserAbsolute, "Parent");
    CRegistryAccess(UserAbsolute, "Parent\\Leaf").SetString("v", "x");
    // "Branch" is never written to itself; it comes into being as the parent of "Twig" and so has
    // a subkey but no values.
    CRegistryAccess(UserAbsolute, "Parent\\Branch\\Twig").SetString("v", "x");
    // The child was created as "Leaf", so key names match without regard to letter case too.
    EXPECT_TRUE(parent.DeleteSubkey("leaf"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Parent\\Leaf"));
    // The result is true although "Branch" stays because of its subkey. A caller cannot take true
    // to mean that the child is gone.
    EXPECT_TRUE(parent.DeleteSubkey("Branch"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Parent\\Branch\\Twig"));
    EXPECT_TRUE(parent.DeleteSubkey("Missing"));  // created, then removed again
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Parent\\Missing"));

    // An empty subkey makes the "4.1" key itself the parent, which checks that a child's name is
    // joined correctly to a base key.
    ASSERT_TRUE(CRegistryAccess(UserVersion, "").SetString("v", "x"));
    CRegistryAccess(UserVersion, "Child").SetString("v", "x");
    EXPECT_TRUE(CRegistryAccess(UserVersion, "").DeleteSubkey("Child"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProduct + "\\4.1\\Child"));
}

}  // namespace
