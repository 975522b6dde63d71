// The machine defaults list packed into RegInit.dat: what Lumireset restores from it.
#include "packaging/reginit/defaults_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lumireset/registry/restore_defaults.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

namespace {

// Takes a tab-separated text list of defaults through packing, a file on disk and RestoreDefaults,
// then reads the values back from the registry. Pack turns the list into bytes or an error,
// Restore adds the file and the restoring, and Value fetches one result. Tests that restore need
// an IsolatedEnvironment alive first, since the registry calls work on whatever store is current.
// Refused lists are checked at the packing step alone.
struct Read {
    DWORD type = 0;
    std::string data;
};

// A value that cannot be read comes back as type 0 with no data, so a missing value differs from
// an empty text, which still has its ending zero byte.
Read Value(const char* path, const char* name) {
    Read read;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return read;
    BYTE data[512];
    // Goes in as the room in the buffer and comes out as the number of bytes stored, ending zero
    // included for text.
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &read.type, data, &size) == ERROR_SUCCESS)
        read.data.assign(reinterpret_cast<char*>(data), size);
    RegCloseKey(key);
    return read;
}

std::optional<std::string> Pack(const std::string& list, std::string* error) {
    std::istringstream in(list);
    return DefaultsFileBytes(in, error);
}

// Packs the list, restores the file into an empty store.
void Restore(const test::IsolatedEnvironment& env, const std::string& list) {
    std::string error;
    const auto bytes = Pack(list, &error);
    ASSERT_TRUE(bytes) << error;
    ASSERT_EQ(bytes->size() % 787, 0u);
    const auto file = env.Root() / "RegInit.dat";
    // The stream closes at the end of the statement, so the file is complete before it is
    // restored.
    std::ofstream(file, std::ios::binary) << *bytes;
    ASSERT_TRUE(RestoreDefaults(file.string()));
}

TEST(DefaultsRecords, EveryValueOfTheListIsRestoredAsWritten) {
    test::IsolatedEnvironment env;
    // 260 characters is the longest text accepted; the next test shows 261 refused.
    const std::string longest(260, 'x');
    // Besides plain records, the list has a comment, a blank line, a line ending in \r\n, a
    // hexadecimal number, a value without a name and an empty text.
    Restore(env,
            "# comment\n"
            "\n"
            "SOFTWARE\\Veltro Corporation\\Lumicrate\tUseUILib\tREG_DWORD\t1\n"
            "SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\tExePath\tREG_SZ\t/usr/share/lumicrate\r\n"
            "SOFTWARE\\A\tBig\tREG_DWORD\t0xFFFFFFFF\n"
            "SOFTWARE\\A\t\tREG_SZ\t" + longest + "\n"
            "SOFTWARE\\A\tEmpty\tREG_SZ\t\n");
    // The length is given because the text would otherwise end at the first zero byte. The number
    // 1 is stored low byte first.
    const std::string one("\x01\0\0\0", 4);
    EXPECT_EQ(Value("SOFTWARE\\Veltro Corporation\\Lumicrate", "UseUILib").type, REG_DWORD);
    EXPECT_EQ(Value("SOFTWARE\\Veltro Corporation\\Lumicrate", "UseUILib").data, one);
    EXPECT_EQ(Value("SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1", "ExePath").data,
              std::string("/usr/share/lumicrate") + '\0');
    EXPECT_EQ(Value("SOFTWARE\\A", "Big").data, std::string(4, '\xFF'));
    EXPECT_EQ(Value("SOFTWARE\\A", "").data, longest + '\0');
    EXPECT_EQ(Value("SOFTWARE\\A", "Empty").data, std::string(1, '\0'));
}

TEST(DefaultsRecords, ALineThatCannotBeARecordIsNamedAndNothingIsPacked) {
    const std::string tooLong(261, 'x');
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"three fields", "K\tN\tREG_SZ"},
        {"five fields", "K\tN\tREG_SZ\ta\tb"},
        {"other type", "K\tN\tREG_BINARY\t00"},
        {"empty key", "\tN\tREG_SZ\ta"},
        {"key too long", tooLong + "\tN\tREG_SZ\ta"},
        {"name too long", "K\t" + tooLong + "\tREG_SZ\ta"},
        {"text too long", "K\tN\tREG_SZ\t" + tooLong},
        {"not a number", "K\tN\tREG_DWORD\tone"},
        {"negative", "K\tN\tREG_DWORD\t-1"},
        {"over 32 bits", "K\tN\tREG_DWORD\t4294967296"},
        {"bare 0x", "K\tN\tREG_DWORD\t0x"},
        {"empty number", "K\tN\tREG_DWORD\t"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The good first line shows that one bad line refuses the whole list, and it makes 2 the
        // line number to expect. In the "over 32 bits" case, 4294967296 is one more than the
        // largest value that fits.
        EXPECT_FALSE(Pack("K\tGood\tREG_SZ\ta\n" + c.line + "\n", &error)) << c.what;
        EXPECT_TRUE(error.starts_with("line 2: ")) << c.what << ": " << error;
    }
}

// The file the package installs points Lumireset back at the folder it is installed in.
TEST(DefaultsRecords, TheBuiltFileRestoresTheInstalledProductsDefaults) {
    test::IsolatedEnvironment env;
    ASSERT_TRUE(RestoreDefaults(GIFLOOM_BUILT_REGINIT));
    EXPECT_EQ(Value("SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1", "ExePath").data,
              std::string(LUMICRATE_DATA_DIR) + '\0');
    // Written with other capitals and a closing backslash on purpose: the lookup must find the
    // same key.
    EXPECT_EQ(Value("Software\\Veltro Corporation\\Lumicrate\\", "UseUILib").data,
              std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Value("SOFTWARE\\Veltro Corporation\\Lumicrate", "HelpPath").type, REG_SZ);
}

}  // namespace
