// The .reg format: what each line means, errors named by line, and text that reads back.
#include "lumireg/reg_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

// A refusal is recorded with EXPECT, which lets the test go on, and comes back as an empty list.
// Callers therefore check the size with ASSERT before they index the result.
std::vector<RegChange> Parse(const std::string& text) {
    RegFileError error;
    const auto changes = ParseRegFile(text, &error);
    EXPECT_TRUE(changes) << error.line << ": " << error.message;
    return changes.value_or(std::vector<RegChange>{});
}

TEST(ParseRegFile, ReadsEveryKindOfLine) {
    const auto changes = Parse(kHead +
                               "; a comment\r\n"
                               "[HKEY_CURRENT_USER\\Software\\App]\r\n"
                               "\"Text\"=\"a \\\"quoted\\\" \\\\ path\"\r\n"
                               "@=\"default\"\n"
                               "\"Count\"=dword:0000000a\n"
                               "\"Blob\"=hex:01,ff,\\\n"
                               "  00\n"
                               "\"Expand\"=hex(2):41,00\n"
                               "\"Gone\"=-\n"
                               "[-HKLM\\Software\\Old]\n");
    // One change for each key or value line: the comment gives none, and the hex value spread over
    // two lines gives one.
    ASSERT_EQ(changes.size(), 8u);
    EXPECT_EQ(changes[0].kind, RegChange::CreateKey);
    EXPECT_EQ(changes[0].key.root, HKEY_CURRENT_USER);
    EXPECT_EQ(changes[0].key.path, "Software\\App");
    EXPECT_EQ(changes[0].line, 4);
    EXPECT_EQ(changes[1].value.name, "Text");
    // Quoted text is stored with a closing NUL: 17 characters once the escapes are undone, plus
    // one, make 18. The length is spelled out because a plain literal would lose that NUL.
    EXPECT_EQ(changes[1].value.data, std::string("a \"quoted\" \\ path\0", 18));
    EXPECT_EQ(changes[2].value.name, "");
    EXPECT_EQ(changes[3].value.type, DWORD{REG_DWORD});
    // A dword is written as a number but held as bytes, lowest first, so 0000000a becomes 0a 00 00
    // 00.
    EXPECT_EQ(changes[3].value.data, std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(changes[4].value.type, DWORD{REG_BINARY});
    EXPECT_EQ(changes[4].value.data, std::string("\x01\xff\x00", 3));
    EXPECT_EQ(changes[5].value.type, DWORD{REG_EXPAND_SZ});
    EXPECT_EQ(changes[5].line, 10);  // counted after the continued line
    EXPECT_EQ(changes[6].kind, RegChange::DeleteValue);
    EXPECT_EQ(changes[7].kind, RegChange::DeleteKey);
    EXPECT_EQ(changes[7].key.root, HKEY_LOCAL_MACHINE);
}

TEST(ParseRegFile, ReadsUtf16WithItsByteOrderMark) {
    const std::string utf8 = kHead + "[HKCU\\K]\n\"N\"=\"caf\xC3\xA9\"\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string(kHead + "[HKCU\\K]\n\"N\"=\"caf")) {
        utf16 += c;
        utf16 += '\0';
    }
    // The letter after "caf" is U+00E9, so it is E9 00 in UTF-16 and C3 A9 in the UTF-8 result.
    // The closing quote and the line end follow as two bytes each, which makes six.
    utf16 += std::string("\xE9\0\"\0\n\0", 6);
    const auto changes = Parse(utf16);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].value.data, std::string("caf\xC3\xA9\0", 6));
}

struct BadCase {
    std::string body;  // after the header's two lines
    // Counted from the top of the whole text: a fault in the first line of body is at 3, one in
    // the second at 4.
    int line;
    std::string says;
};

// GoogleTest finds this function by its name and argument type and uses it to describe a failing
// case, where it would otherwise print the struct's raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << "line " << c.line << ": " << c.says;
}

class ParseRegFileErrors : public testing::TestWithParam<BadCase> {};

TEST_P(ParseRegFileErrors, NamesTheLineOfTheFirstError) {
    const BadCase c = GetParam();
    RegFileError error;
    EXPECT_FALSE(ParseRegFile(kHead + c.body, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRegFileErrors,
    testing::Values(BadCase{"\"a\"=\"b\"\n", 3, "[key]"},
                    BadCase{"[HKCU\\K]\n\"a\"=\"b\n", 4, "not closed"},
                    BadCase{"[HKCU\\K]\n\"a\"=dword:123456789\n", 4, "8 hex digits"},
                    BadCase{"[HKCU\\K]\n\"a\"=dword:xyz\n", 4, "8 hex digits"},
                    BadCase{"[HKCU\\K]\n\"a\"=hex:1,zz\n", 4, "two-digit bytes"},
                    BadCase{"[HKCU\\K]\n\"a\"\"b\"\n", 4, "'='"},
                    BadCase{"[HKCU\\K]\n\"a\"=\"b\" trailing\n", 4, "after the closing"},
                    BadCase{"[HKCU\\K]\n\"a\\n\"=\"b\"\n", 4, "backslash"},
                    BadCase{"[HKEY_CLASSES_ROOT\\K]\n", 3, "HKEY_LOCAL_MACHINE"},
                    BadCase{"[HKCU\\K\n", 3, "']'"}, BadCase{"[HKCU]\n", 3, "root"},
                    BadCase{"[-HKCU\\K]\n\"a\"=\"b\"\n", 4, "[key]"},
                    BadCase{"[HKCU\\K]\n\"a\"=text\n", 4, "quoted text"}));

TEST(ParseRegFile, RequiresTheHeaderFirst) {
    RegFileError error;
    EXPECT_FALSE(ParseRegFile("[HKCU\\K]\n", &error));
    EXPECT_EQ(error.line, 1);
    EXPECT_FALSE(ParseRegFile("", &error));
    // The older header is accepted as well, and no blank line has to follow it.
    EXPECT_TRUE(ParseRegFile("REGEDIT4\n[HKCU\\K]\n", &error));
}

// Only keys and values count toward the file's bound: comments, even ones whose hex goes on
// over the next line, are passed over however many there are, and what follows them is read.
TEST(ParseRegFile, CommentsBeyondTheChangesBoundDropNothingAfterThem) {
    std::string text = kHead;
    for (std::size_t i = 0; i < kMaxRegFileChanges + 2; ++i) text += ";old=hex:01,\\\n  02\n";
    text += "[HKCU\\Kept]\n\"Last\"=\"value\"\n";
    const auto changes = Parse(text);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].key.path, "Kept");
    EXPECT_EQ(changes[1].value.name, "Last");
    // The header takes 2 lines and the comments 2 * (kMaxRegFileChanges + 2), so the key stands at
    // 2 * kMaxRegFileChanges + 7 and the value one line below.
    EXPECT_EQ(changes[1].line, int(2 * kMaxRegFileChanges + 8));
}

// Any mix of the format's pieces is read or refused with a line inside the file.
TEST(ParseRegFile, ArbitraryInputIsReadOrRefusedCleanly) {
    const char* const pieces[] = {"[",    "]",      "-",    "HKCU", "HKLM\\",   "\\", "\"", "=",
                                  "@",    "dword:", "hex:", "hex(", "):",       "ff", ",",  "\n",
                                  "\r\n", "x",      " ",    ";",    "\xFF\xFE", "\0"};
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(20);
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds start with a valid header so that the pieces reach the parsing of keys and
        // values; even rounds also try the header check itself.
        std::string text = round % 2 ? kHead : "";
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        RegFileError error;
        if (!ParseRegFile(text, &error)) {
            EXPECT_GE(error.line, 1) << text;
            EXPECT_LE(error.line, lines) << text;
            EXPECT_FALSE(error.message.empty());
        }
    }
}

TEST(RegFileSection, WritesTextThatReadsBackAsTheSameBytes) {
    // Several values cannot come back from the plain forms. Quoted text gains a closing NUL, so
    // "abc" without one would return as four bytes, and dword: yields four bytes where "Short" has
    // one. The type and the exact bytes must survive all the same.
    const std::vector<RegValue> values = {
        {"Path", REG_SZ, std::string("C:\\dir \"x\"\0", 11)},
        {"", REG_SZ, std::string("default\0", 8)},
        {"NoNul", REG_SZ, "abc"},
        {"Inner", REG_SZ, std::string("a\0b\0", 4)},
        {"Lines", REG_SZ, std::string("a\nb\0", 4)},
        {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"Short", REG_DWORD, "\x01"},
        {"Blob", REG_BINARY, std::string(100, '\xAB')},
        {"Empty", REG_BINARY, ""},
        {"Odd", 0x1234, "\x01\x02"},
    };
    const KeyName key{HKEY_LOCAL_MACHINE, "Software\\Round"};
    const std::string text = RegFileHeader() + RegFileSection(key, values);
    EXPECT_NE(text.find("\"Number\"=dword:12345678\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
    const auto changes = Parse(text);
    // The section's key line comes back as the first change, so values[i] is found at changes[i +
    // 1], in the order written.
    ASSERT_EQ(changes.size(), values.size() + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(changes[i + 1].value.name, values[i].name);
        EXPECT_EQ(changes[i + 1].value.type, values[i].type) << values[i].name;
        EXPECT_EQ(changes[i + 1].value.data, values[i].data) << values[i].name;
    }
}

}  // namespace
