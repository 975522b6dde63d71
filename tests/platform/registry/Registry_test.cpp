// The registry calls: names, values, enumeration order, buffer rules, deletion and rights.
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// Drives the registry calls against a store that belongs to the one test, mostly through small
// helpers that create, open, set, read and list. Create and Open remember the handles they give
// out, and TearDown closes them while the store's environment still exists. A test that closes
// such a handle itself must first take it off that list. Where the exact status or a size matters,
// the tests call the registry directly, since the reading helpers reduce every failure to a
// missing value or the end of a list.
class RegistryTest : public testing::Test {
protected:
    // A failure is reported but does not stop the test; the null handle then goes on the list, and
    // TearDown passes over it.
    HKEY Create(const char* path, const char* keyClass = "", REGSAM access = KEY_ALL_ACCESS,
                HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, keyClass, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        opened_.push_back(key);
        return key;
    }
    HKEY Open(const char* path, REGSAM access = KEY_READ, HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(root, path, 0, access, &key), ERROR_SUCCESS);
        opened_.push_back(key);
        return key;
    }
    // Stores exactly the bytes given. A terminating NUL has to be part of the string, which then
    // needs an explicit length, as in std::string("x\0", 2).
    static LONG SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes) {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    // Gives "<missing>" for every failure: no such value, no right to query, a deleted key, or
    // data over 512 bytes. The bytes come back with any NUL that was stored.
    static std::string Get(HKEY key, const char* name, DWORD* type = nullptr) {
        BYTE buffer[512];
        DWORD size = sizeof buffer;
        if (RegQueryValueExA(key, name, nullptr, type, buffer, &size) != ERROR_SUCCESS)
            return "<missing>";
        return std::string(reinterpret_cast<char*>(buffer), size);
    }
    static std::vector<std::string> Subkeys(HKEY key) {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // The call replaces size with the length of the name, so the full room has to be
            // stated again for each key.
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return names;
            names.emplace_back(name, size);
        }
    }
    // Lists names in the order the registry gives them. Like Subkeys, it stops at the first error
    // of any kind, so a name too long for the buffer would cut the list short.
    static std::vector<std::string> Values(HKEY key) {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return names;
            names.emplace_back(name, size);
        }
    }
    // Runs before the members are destroyed, so the handles are closed while env_ is still in
    // place.
    void TearDown() override {
        for (HKEY key : opened_)
            if (key) RegCloseKey(key);
    }

    test::IsolatedEnvironment env_;
    std::vector<HKEY> opened_;
};

TEST_F(RegistryTest, KeysAreFoundWithoutRegardToCaseAndKeepTheirFirstName) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltro\\Lumicrate", 0, "Global",
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
    RegCloseKey(key);
    // Other case and a trailing backslash still lead to the same key, and the class "Other" is
    // ignored because nothing is created.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\veltro\\LUMICRATE\\", 0, "Other",
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
    RegCloseKey(key);

    // One entry in its first spelling shows that the second call added no key beside it.
    EXPECT_EQ(Subkeys(Open("software")), std::vector<std::string>{"Veltro"});
    char keyClass[32];
    // Goes in as the size of the buffer and comes back as the length without the NUL, 6 for
    // "Global".
    DWORD classSize = sizeof keyClass;
    ASSERT_EQ(
        RegQueryInfoKeyA(Open("software\\VELTRO\\lumicrate"), keyClass, &classSize, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(std::string(keyClass, classSize), "Global");  // the class of the first creation
}

TEST_F(RegistryTest, MissingKeysAndBadPathsFailCleanly) {
    // Starts as something other than null, so the check below proves that a failed open clears it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // A backslash in front of a name is refused, while a path of one backslash alone, further
    // down, opens the root itself.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Leading", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x80000000), "", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    // A null result pointer gives a different error here than in the open call below.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "X", 0, "", 0, KEY_ALL_ACCESS, nullptr, nullptr,
                              nullptr),
              ERROR_BADKEY);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    HKEY made = Create("Twice\\\\");  // trailing backslashes are ignored
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "twice", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The test closes this handle itself; left on the list, it would be closed again in TearDown.
    opened_.pop_back();
    EXPECT_EQ(RegCloseKey(made), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(made), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ARunOfSeparatorsInsideAPathCountsAsOne) {
    HKEY made = Create("Software\\\\Doubled\\\\\\Key");
    ASSERT_NE(made, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Doubled\\Key", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // A single entry shows that the extra separators made no keys with empty names.
    EXPECT_EQ(Subkeys(Open("Software")), std::vector<std::string>{"Doubled"});
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\\\doubled", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesKeepTheirBytesTypeAndFirstName) {
    HKEY key = Create("Values");
    // The length 10 is the 9 characters of the path and its NUL; without it the string would end
    // before the NUL.
    ASSERT_EQ(SetBytes(key, "HelpPath", REG_SZ, std::string("/opt/help\0", 10)), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "NoNul", REG_SZ, "abc"), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "Empty", REG_BINARY, ""), ERROR_SUCCESS);
    // Null data with a size of 4 is refused, and the list at the end shows that no value "Bad" was
    // left behind.
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
    // Replaces the data of "HelpPath", which keeps its first spelling and its place at the head of
    // the list.
    ASSERT_EQ(SetBytes(key, "helppath", REG_SZ, std::string("/usr\0", 5)), ERROR_SUCCESS);

    DWORD type = 0;
    EXPECT_EQ(Get(key, "HELPPATH", &type), std::string("/usr\0", 5));
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(Get(key, "NoNul"), "abc");  // exactly as set, no NUL added
    EXPECT_EQ(Get(key, "Empty", &type), "");
    EXPECT_EQ(type, DWORD{REG_BINARY});
    EXPECT_EQ(Get(key, "Missing"), "<missing>");
    EXPECT_EQ(Values(key), (std::vector<std::string>{"HelpPath", "NoNul", "Empty"}));
}

TEST_F(RegistryTest, DefaultValueIsTheEmptyName) {
    HKEY key = Create("Default");
    // A null name and an empty one mean the same value, here for setting and below for reading and
    // deleting.
    ASSERT_EQ(SetBytes(key, nullptr, REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, ""), std::string("x\0", 2));
    EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, nullptr), "<missing>");
}

TEST_F(RegistryTest, ValueTooLargeForTheBufferGivesMoreDataAndTheSize) {
    HKEY key = Create("Sizes");
    ASSERT_EQ(SetBytes(key, "Text", REG_SZ, std::string("12345\0", 6)), ERROR_SUCCESS);
    BYTE buffer[6];
    // One less than the 6 bytes stored. The call fails and puts the size needed here, so a caller
    // can retry with enough room.
    DWORD size = 5;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    // Without a buffer the call only asks for the size, so even 0 is no error.
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    size = 6;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);

    // Name or data too long: the type and the data's size come back, the name stays as it was.
    char name[5] = "xxxx";
    DWORD nameSize = 4;  // "Text" needs 5 with its NUL
    DWORD type = 0;
    size = 6;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, buffer, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(nameSize, 4u);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_STREQ(name, "xxxx");
    // Now the name fits but 2 bytes cannot take the data's 6. The call fails again, and the name's
    // size stays at 5 rather than becoming the length 4.
    nameSize = 5;
    size = 2;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, buffer, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(nameSize, 5u);
    // With no data asked for, the name alone decides; its size comes back as 4, without the NUL.
    nameSize = 5;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(nameSize, 4u);
    // The key has one value, so index 1 is past the end.
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    Create("Sizes\\Child");
    nameSize = 5;  // "Child" needs 6
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
}

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveOrderValuesInCreationOrder) {
    HKEY key = Create("Order");
    // The names are both subkeys and values, created in the same order, so the two listings differ
    // only by their sorting rules. Folding to lower case would put '_' (0x5F) before 'a' (0x61);
    // as upper case the letters end at 0x5A, and it comes last.
    for (const char* name : {"b", "_c", "A", "a2", "C"}) {
        Create((std::string("Order\\") + name).c_str());
        ASSERT_EQ(SetBytes(key, name, REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
    }
    // Names compare as upper case, so '_' sorts after the letters.
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "a2", "b", "C", "_c"}));
    // Takes out the value "_c" by its other case; the remaining ones keep their order.
    ASSERT_EQ(RegDeleteValueA(key, "_C"), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "B", REG_SZ, "x"), ERROR_SUCCESS);  // overwrite keeps its place
    EXPECT_EQ(Values(key), (std::vector<std::string>{"b", "A", "a2", "C"}));
}

TEST_F(RegistryTest, KeyWithSubkeysCannotBeDeletedAndADeletedKeyTakesItsValues) {
    HKEY parent = Create("Tree");
    HKEY child = Create("Tree\\Child");
    ASSERT_EQ(SetBytes(child, "v", REG_SZ, "1"), ERROR_SUCCESS);
    Create("Tree\\Child\\Grandchild");
    // Deleting does not reach down into subkeys: "Child" can go only after "Grandchild" has.
    EXPECT_EQ(RegDeleteKeyA(parent, "child"), ERROR_ACCESS_DENIED);
    // The path may lead several levels below the handle.
    EXPECT_EQ(RegDeleteKeyA(parent, "Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // the root stays
    // The key made anew under the old name starts empty, though the handle to the old one is still
    // open.
    EXPECT_EQ(Get(Create("Tree\\Child"), "v"), "<missing>");
}

TEST_F(RegistryTest, HandleToADeletedKeyFailsCleanly) {
    HKEY doomed = Create("Doomed");
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);
    // Without this, the calls below could fail merely because no key has that name. With it, they
    // show that a handle stays tied to the key it was opened on.
    Create("Doomed");  // a new key of the same name is not the old handle's key
    HKEY made = nullptr;
    char name[8];
    DWORD size = sizeof name;
    EXPECT_EQ(SetBytes(doomed, "v", REG_SZ, "1"), ERROR_KEY_DELETED);
    // Get hides the status, so this shows only that the new key's data is not reached.
    EXPECT_EQ(Get(doomed, "v"), "<missing>");
    EXPECT_EQ(RegEnumKeyExA(doomed, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExA(doomed, "Sub", 0, "", 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKeyA(doomed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, AccessMasksAreHonoured) {
    HKEY writable = Create("Rights");
    ASSERT_EQ(SetBytes(writable, "v", REG_SZ, "1"), ERROR_SUCCESS);
    Create("Rights\\Existing");
    HKEY reader = Open("Rights", KEY_READ);
    EXPECT_EQ(SetBytes(reader, "v", REG_SZ, "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);
    // Reading is within the handle's rights, and the value shows that the refused calls changed
    // nothing.
    EXPECT_EQ(Get(reader, "v"), "1");
    // Creating below a key asks nothing of the parent handle's rights; the new handle has
    // the rights it asked for.
    HKEY made = nullptr;
    EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, "", 0, KEY_READ, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    // Having created the key gives no right to write to it; the handle asked for KEY_READ only.
    EXPECT_EQ(SetBytes(made, "v", REG_SZ, "x"), ERROR_ACCESS_DENIED);
    RegCloseKey(made);

    // The right to set does not bring the right to query or enumerate, yet the last call shows
    // that setting works.
    HKEY setter = Open("Rights", KEY_SET_VALUE);
    EXPECT_EQ(Get(setter, "v"), "<missing>");  // no right to query
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(setter, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetBytes(setter, "v", REG_SZ, "3"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryInfoCountsAndMeasures) {
    HKEY key = Create("Info");
    // The class has 23 characters and "LongerName" has 10, so the longest class and the longest
    // name belong to different subkeys and are measured apart.
    Create("Info\\Short", "Application Global Data");
    Create("Info\\LongerName");
    // Ten bytes with no NUL. The largest data is the greater of 10 and 4, and "Longest" makes the
    // longest value name 7; no NUL is counted in either.
    ASSERT_EQ(SetBytes(key, "a", REG_SZ, std::string(10, 'x')), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "Longest", REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
    DWORD subkeys = 0, maxSubkey = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, &maxClass,
                               &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(maxSubkey, 10u);
    EXPECT_EQ(maxClass, 23u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 7u);
    EXPECT_EQ(maxData, 10u);

    HKEY withClass = Open("Info\\Short");
    // Too small for the 23 characters, so the call fails and reports that length, again without
    // the NUL.
    char keyClass[8];
    DWORD classSize = sizeof keyClass;
    EXPECT_EQ(RegQueryInfoKeyA(withClass, keyClass, &classSize, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(classSize, 23u);
}

TEST_F(RegistryTest, TheTwoRootsAreSeparateDatabasesInTheStoreFolder) {
    HKEY machine = Create("Software\\Shared", "", KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE);
    // The number 1 as four bytes, lowest first; the explicit length keeps the zeros.
    ASSERT_EQ(SetBytes(machine, "UseUILib", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
    HKEY user = nullptr;
    // The same path under the other root is not found, so nothing written to one root shows in the
    // other.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &user),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(std::filesystem::exists(env_.RegistryDir() / "machine.db"));
    EXPECT_TRUE(std::filesystem::exists(env_.RegistryDir() / "user.db"));
}

}  // namespace
