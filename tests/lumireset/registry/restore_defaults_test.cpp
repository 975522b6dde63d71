// RestoreDefaults: RegInit.dat records become HKEY_LOCAL_MACHINE values, all of them or none.
#include "lumireset/registry/restore_defaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

namespace {

// One 787-byte record; data is copied into ValueData as it is.
std::string Record(std::uint32_t type, const std::string& keyPath, const std::string& name,
                   const std::string& data) {
    // The record is a 4-byte type and three fields of 261 bytes: key path at 4, name at 265, data
    // at 526, ending at 787. Zero filling terminates any text shorter than its field.
    std::string record(787, '\0');
    // The type is written lowest byte first, whatever the byte order of the machine running the
    // test.
    for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(type >> (8 * i));
    // Replacing exactly as many bytes as are put in overwrites in place. The record keeps its 787
    // bytes as long as each argument is at most 261 bytes long.
    record.replace(4, keyPath.size(), keyPath);
    record.replace(265, name.size(), name);
    record.replace(526, data.size(), data);
    return record;
}

// Adds the terminator explicitly, since the same helper also builds the expected bytes, where a
// stored text includes its NUL.
std::string Text(const std::string& text) {
    return text + '\0';
}

// A missing key and a missing value give different answers, so a failed expectation tells which of
// the two is absent.
std::string Raw(const char* path, const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    BYTE data[512];
    DWORD size = sizeof data;
    const LONG status = RegQueryValueExA(key, name, nullptr, type, data, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(data), size) : "<missing>";
}

// A key that cannot be opened also counts as 0, so only a count above zero proves that the key
// exists.
DWORD ValueCount(const char* path) {
    HKEY key = nullptr;
    DWORD values = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return values;
}

std::string ManyRecords(int count) {
    std::string file;
    file.reserve(787u * count);
    // Even numbers give texts and odd ones the number 16. Each name is different, so the number of
    // values in the key equals the number of records applied.
    for (int i = 0; i < count; ++i)
        file += Record(i % 2 ? 4 : 1, "SOFTWARE\\Defaults\\Many", "Value" + std::to_string(i),
                       i % 2 ? std::string("\x10\0\0\0", 4) : Text("text"));
    return file;
}

class RestoreDefaultsTest : public testing::Test {
protected:
    std::string Write(const std::string& bytes) {
        return env_.Write("RegInit.dat", bytes).string();
    }
    // Here env_ is the folder for the defaults files, while store_ isolates the registry; both are
    // new for each test.
    test::TempFolder env_;
    test::IsolatedEnvironment store_;
};

TEST_F(RestoreDefaultsTest, TextAndNumberRecordsBecomeValues) {
    // The number record carries a fifth byte, ff, after its four. Only the first four may reach
    // the registry, as a wrong length would store five. The last record's empty name stands for
    // the key's default value.
    const std::string file =
        Write(Record(1, "SOFTWARE\\Veltro\\App", "HelpPath", Text("/opt/h")) +
              Record(4, "SOFTWARE\\Veltro\\App", "UseUILib", std::string("\x10\0\0\0\xff", 5)) +
              Record(1, "SOFTWARE\\Veltro\\App", "", Text("default")));
    ASSERT_TRUE(RestoreDefaults(file));
    DWORD type = 0;
    EXPECT_EQ(Raw("SOFTWARE\\Veltro\\App", "HelpPath", &type), Text("/opt/h"));
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(Raw("SOFTWARE\\Veltro\\App", "UseUILib", &type), std::string("\x10\0\0\0", 4));
    EXPECT_EQ(type, DWORD{REG_DWORD});  // the number 16
    EXPECT_EQ(Raw("SOFTWARE\\Veltro\\App", ""), Text("default"));
}

TEST_F(RestoreDefaultsTest, OtherTypesUnterminatedTextsAndTheTailAreSkipped) {
    // With 261 characters a field is full to its last byte and has no room for a terminator.
    const std::string full(261, 'x');
    // Only "After" can be applied: the others have an unsupported type, data without a NUL, a name
    // without a NUL, and a last record cut to 700 of its 787 bytes. "After" follows the bad ones
    // to show that reading goes on in step.
    const std::string file =
        Write(Record(2, "K", "Skipped", Text("x")) + Record(1, "K", "NoNul", full) +
              Record(1, "K", full, Text("x")) + Record(1, "K", "After", Text("applied")) +
              Record(1, "K", "Tail", Text("x")).substr(0, 700));
    // Skipped records do not make the run fail; it still reports success.
    ASSERT_TRUE(RestoreDefaults(file));
    EXPECT_EQ(Raw("K", "Skipped"), "<missing>");
    EXPECT_EQ(Raw("K", "NoNul"), "<missing>");
    EXPECT_EQ(Raw("K", "After"), Text("applied"));
    EXPECT_EQ(Raw("K", "Tail"), "<missing>");
    // The count also covers the record with the unterminated name, which might have been stored
    // under some shortened name that no lookup above asks for.
    EXPECT_EQ(ValueCount("K"), 1u);
}

TEST_F(RestoreDefaultsTest, ExistingValuesAreOverwrittenAndKeysGetTheClass) {
    ASSERT_TRUE(RestoreDefaults(Write(Record(1, "A\\B", "V", Text("old")))));
    // The second file spells key and value in the other letter case, so it must replace the first
    // value instead of adding one beside it.
    ASSERT_TRUE(RestoreDefaults(Write(Record(1, "a\\b", "v", Text("new")))));
    EXPECT_EQ(Raw("A\\B", "V"), Text("new"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B", 0, KEY_READ, &key), ERROR_SUCCESS);
    char keyClass[64];
    DWORD size = sizeof keyClass;
    // Nothing but RestoreDefaults has created this key, so its class can only come from there.
    RegQueryInfoKeyA(key, keyClass, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(std::string(keyClass, size), "Application Global Data");
}

TEST_F(RestoreDefaultsTest, EmptyAndMissingFilesWriteNothingAndMissingIsCreated) {
    EXPECT_TRUE(RestoreDefaults(Write("")));
    const std::string missing = (env_ / "absent.dat").string();
    // A missing file counts as one without records: the call succeeds and leaves an empty file
    // behind.
    EXPECT_TRUE(RestoreDefaults(missing));
    ASSERT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(std::filesystem::file_size(missing), 0u);
    HKEY root = HKEY_LOCAL_MACHINE;
    // Starting at 1 makes the check fail if the query itself fails and leaves the variable alone.
    DWORD subkeys = 1;
    RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(subkeys, 0u);
}

TEST_F(RestoreDefaultsTest, RecordWithABadKeyIsSkippedAndAFileThatCannotBeReadAppliesNothing) {
    // The leading backslash makes the first key path invalid. That record is dropped, the next one
    // is applied, and the call still returns true.
    ASSERT_TRUE(RestoreDefaults(
        Write(Record(1, "\\Bad", "V", Text("x")) + Record(1, "Good", "V", Text("y")))));
    EXPECT_EQ(Raw("Good", "V"), Text("y"));
    // A folder exists under that name but cannot be read as a file, which is a failure, unlike a
    // missing file.
    std::filesystem::create_directory(env_ / "folder.dat");
    EXPECT_FALSE(RestoreDefaults((env_ / "folder.dat").string()));
}

TEST_F(RestoreDefaultsTest, TenThousandRecordsAreAppliedWhole) {
    ASSERT_TRUE(RestoreDefaults(Write(ManyRecords(10000))));
    EXPECT_EQ(ValueCount("SOFTWARE\\Defaults\\Many"), 10000u);
    // 9999 is odd, so the last record is one of the numbers.
    EXPECT_EQ(Raw("SOFTWARE\\Defaults\\Many", "Value9999"), std::string("\x10\0\0\0", 4));
}

// The child reads its defaults from a pipe, so the test knows it is halfway through the
// file, with half the values written in its open transaction, when it kills it.
TEST_F(RestoreDefaultsTest, ProcessKilledWhileApplyingLeavesAllOrNone) {
    // The key and one value are stored before the fork. A count of 1 afterwards then tells a clean
    // rollback both from a half-applied file and from a store that lost its earlier contents.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Defaults\\Many", 0, "", 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length of 2 is the letter and its terminator.
    ASSERT_EQ(RegSetValueExA(key, "Before", 0, REG_SZ, reinterpret_cast<const BYTE*>("b"), 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string fifo = (env_ / "RegInit.dat").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RestoreDefaults(fifo);
        // _exit ends the child without running the exit handlers and stream flushes it inherited
        // from the test process.
        _exit(0);
    }
    // Should the child die early, writing fails instead of killing the test.
    const auto oldPipeHandler = signal(SIGPIPE, SIG_IGN);
    // Opening a FIFO for writing blocks until a reader opens it, so from here on the child is
    // known to be inside RestoreDefaults.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string records = ManyRecords(10000);
    // A pipe holds at most 64 KiB: once the first half is written, the child has read and
    // applied all but the last few dozen of its records.
    const std::size_t half = 787u * 5000;
    // The blocking write returns only when all 3,935,000 bytes are in the pipe, which the child
    // makes possible by reading them.
    const ssize_t written = write(writer, records.data(), half);
    signal(SIGPIPE, oldPipeHandler);
    kill(child, SIGKILL);
    int status = 0;
    // The writing end stays open until the child has been reaped. Closing it earlier would show
    // the child an end of file, and it could finish and commit the first half.
    waitpid(child, &status, 0);
    close(writer);
    // The assertions wait until the child is gone and the pipe closed, since a failing one leaves
    // the test at once.
    ASSERT_EQ(written, static_cast<ssize_t>(half));
    ASSERT_TRUE(WIFSIGNALED(status));  // it was still applying when it was killed

    EXPECT_EQ(ValueCount("SOFTWARE\\Defaults\\Many"), 1u);  // none of the file's, the old one
    EXPECT_EQ(Raw("SOFTWARE\\Defaults\\Many", "Before"), Text("b"));
    // The store is whole and takes the complete file afterwards.
    std::filesystem::remove(fifo);
    // The FIFO had to be removed first: the file is written under the same name, and opening a
    // FIFO with no reader would block for good.
    ASSERT_TRUE(RestoreDefaults(Write(records)));
    // The 10000 values of the file join the older "Before".
    EXPECT_EQ(ValueCount("SOFTWARE\\Defaults\\Many"), 10001u);
}

}  // namespace
