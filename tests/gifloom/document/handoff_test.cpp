// The hand-off grammar: command-line names, clipboard line lists and the "/g" form.
#include "gifloom/document/handoff.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

using Names = std::vector<std::string>;

// Stands in for the document's add operation and returns each path unchanged, so the lists below
// show what the grammar alone produces.
std::string Same(const std::string& path) {
    return path;
}

// The list starts empty, so the result holds nothing but what this text added; Lines does the same
// for line lists.
Names CommandLineNames(const std::string& text) {
    Names list;
    AddCommandLineNames(list, text, Same);
    return list;
}

Names Lines(const std::string& text) {
    Names list;
    AddLineList(list, text, Same);
    return list;
}

// Shared by the command-line and the line-list suites, which read the same kind of text by
// different rules.
struct GrammarCase {
    const char* text;
    Names names;
};

class CommandLineGrammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(CommandLineGrammar, GivesTheNamesInOrder) {
    EXPECT_EQ(CommandLineNames(GetParam().text), GetParam().names) << GetParam().text;
}

// Any run of blanks separates names, and a quote opens a quoted name only at the start of one:
// "a\"b\"c" stays whole, while "\"a b\"c.bmp" splits at the closing quote. Only quoting can yield
// an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineGrammar,
    testing::Values(GrammarCase{"", {}}, GrammarCase{" \t\r\n\v\f", {}},
                    GrammarCase{"a.bmp b.jpg", {"a.bmp", "b.jpg"}},
                    GrammarCase{"  a.bmp\t\tb.jpg  ", {"a.bmp", "b.jpg"}},
                    GrammarCase{"\"My Pictures/a b.bmp\"", {"My Pictures/a b.bmp"}},
                    GrammarCase{"My Pictures/a b.bmp", {"My", "Pictures/a", "b.bmp"}},
                    GrammarCase{"\"\" x", {"", "x"}},               // empty quoted name
                    GrammarCase{"\"a b\"c.bmp", {"a b", "c.bmp"}},  // quote closes a name
                    GrammarCase{"a\"b\"c", {"a\"b\"c"}},            // quotes inside a name
                    GrammarCase{"\"abc  def", {"abc  def"}},        // no closing quote: the rest
                    GrammarCase{"x \"", {"x", ""}},                 // a lone quote at the end
                    GrammarCase{"/G 57 1", {"/G", "57", "1"}},
                    GrammarCase{"caf\xC3\xA9.jpg",
                                {"caf\xC3\xA9.jpg"}}));  // bytes pass as they are

class LineList : public testing::TestWithParam<GrammarCase> {};

TEST_P(LineList, GivesOneEntryPerLine) {
    EXPECT_EQ(Lines(GetParam().text), GetParam().names) << GetParam().text;
}

// A line ends at \r, \n or both together, and quotes mean nothing here. Leading blanks are
// skipped, and a line with nothing else gives no entry, unlike an empty quoted name on the command
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineList,
    testing::Values(GrammarCase{"a.bmp\r\nb c.jpg\r\nd.gif", {"a.bmp", "b c.jpg", "d.gif"}},
                    GrammarCase{"a.bmp\nb c.jpg\nd.gif\n", {"a.bmp", "b c.jpg", "d.gif"}},
                    GrammarCase{"a.bmp\rb c.jpg\rd.gif", {"a.bmp", "b c.jpg", "d.gif"}},
                    GrammarCase{"\n\n  a.bmp\r\n\r\n\t b c.jpg\n\nd.gif",
                                {"a.bmp", "b c.jpg", "d.gif"}},
                    GrammarCase{"a.bmp  \nb", {"a.bmp  ", "b"}},  // trailing blanks stay
                    GrammarCase{"\"q\".bmp", {"\"q\".bmp"}}, GrammarCase{"", {}},
                    GrammarCase{" \r\n ", {}}));

// An empty optional in clipboard stands for having no text to read, which differs from having text
// that is empty.
struct StartupCase {
    const char* commandLine;
    std::optional<std::string> clipboard;
    Names names;
};

class StartupHandOff : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupHandOff, ReadsTheCommandLineOrTheAnnouncedClipboard) {
    const StartupCase& c = GetParam();
    // Counts the calls of the reader passed in below, since the list alone would not reveal a
    // repeated read.
    int clipboardReads = 0;
    Names list;
    ReadStartupHandOff(
        list, SplitCommandLine(c.commandLine),
        [&] {
            ++clipboardReads;
            return c.clipboard;
        },
        Same);
    EXPECT_EQ(list, c.names) << c.commandLine;
    // Zero is allowed because a plain command line has no need of the clipboard; what must not
    // happen is a second read.
    EXPECT_LE(clipboardReads, 1);
}

// Three lines in 57 bytes: 18 + 2 + 18 + 2 + 17.
const std::string kThreeLines = "/home/u/pics/a.jpg\r\n/home/u/pics/b.jpg\r\n/home/u/pic/c.gif";

// The announced form needs a first token of exactly "/g" and at least three tokens; those after
// the number are ignored. The number is a count of bytes: 18 ends after the first path, 20 takes
// in its line end as well, and 21 adds the "/" that starts the second path. Quotes around "/g"
// change nothing, as the tokens are compared after splitting.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupHandOff,
    testing::Values(StartupCase{"/g 57 1",
                                kThreeLines,
                                {"/home/u/pics/a.jpg", "/home/u/pics/b.jpg", "/home/u/pic/c.gif"}},
                    StartupCase{"/g 57 1", std::nullopt, {}},  // no clipboard or no text: nothing
                    StartupCase{"/G 57 1", kThreeLines, {"/G", "57", "1"}},
                    StartupCase{"/g 57", kThreeLines, {"/g", "57"}},  // two tokens: plain form
                    StartupCase{"/g 20 x", kThreeLines, {"/home/u/pics/a.jpg"}},
                    StartupCase{"/g 21 x", kThreeLines, {"/home/u/pics/a.jpg", "/"}},
                    StartupCase{"/g 18 x", kThreeLines, {"/home/u/pics/a.jpg"}},
                    StartupCase{"/g 10 x", kThreeLines, {"/home/u/pi"}},  // the last line cut short
                    StartupCase{"/g 0 x", kThreeLines, {}}, StartupCase{"/g -5 x", kThreeLines, {}},
                    StartupCase{"/g abc x", kThreeLines, {}},  // no digits: 0
                    StartupCase{"/g +18junk x", kThreeLines, {"/home/u/pics/a.jpg"}},
                    StartupCase{"/g 99999999999999999999 x",
                                kThreeLines,
                                {"/home/u/pics/a.jpg", "/home/u/pics/b.jpg", "/home/u/pic/c.gif"}},
                    StartupCase{"\"/g\" 6 x", std::string("a\nb\nc\n"), {"a", "b", "c"}},
                    StartupCase{"/g 4 x y z", std::string("a\nb\nc\n"), {"a", "b"}},
                    StartupCase{"a.bmp \"b c.bmp\"", std::nullopt, {"a.bmp", "b c.bmp"}}));

TEST(StartupHandOff, OnlyTheAnnouncedBytesAreRead) {
    // Guards the 57 used in the cases above and below: a change to the sample text would shift
    // every cut.
    ASSERT_EQ(kThreeLines.size(), 57u);
    // The clipboard holds more than was announced, and the fourth path lies wholly past byte 57,
    // so it must not appear.
    const std::string text = kThreeLines + "\r\n/home/u/d.gif";
    Names list;
    ReadStartupHandOff(
        list, SplitCommandLine("/g 57 1"), [&] { return std::optional(text); }, Same);
    EXPECT_EQ(list, (Names{"/home/u/pics/a.jpg", "/home/u/pics/b.jpg", "/home/u/pic/c.gif"}));
}

TEST(StartupHandOff, ACutInsideACharacterDropsThatCharacter) {
    const std::string text = "caf\xC3\xA9\n\xE2\x82\xAC.jpg";  // "café", "€.jpg"
    // The text has 13 bytes: five for the first name, one line end, three for the euro sign and
    // four for ".jpg". The loop tries each cut from nothing to the whole text.
    for (int length = 0; length <= static_cast<int>(text.size()); ++length) {
        Names list;
        ReadStartupHandOff(
            list, SplitCommandLine("/g " + std::to_string(length) + " 1"),
            [&] { return std::optional(text); }, Same);
        for (const std::string& name : list) {
            // fromUtf8 puts a replacement character in place of broken bytes, so a name holding
            // half a character would not come back the same.
            EXPECT_TRUE(QString::fromUtf8(name.data(), name.size()).toUtf8() ==
                        QByteArray(name.data(), name.size()))
                << "length " << length;
        }
        // Byte 4 is the first half of the "é", so only "caf" remains.
        if (length == 4) {
            EXPECT_EQ(list, Names{"caf"});
        } else if (length == 5 || length == 8) {
            // Length 5 ends right after the "é". Length 8 also takes the line end and two of the
            // three bytes of the euro sign; dropping those leaves an empty second line, which
            // gives no entry.
            EXPECT_EQ(list, Names{"caf\xC3\xA9"});
        } else if (length == 9) {
            EXPECT_EQ(list, (Names{"caf\xC3\xA9", "\xE2\x82\xAC"}));
        }
    }
}

// What a file manager passes as separate arguments reaches the list name by name, quotes
// and all.
TEST(StartupHandOff, ProgramArgumentsComeBackAsTheyWereGiven) {
    // These go in without SplitCommandLine, so blanks, quotes and empty strings must not be read
    // as grammar. The "/g" stands sixth and therefore announces nothing; only a first argument can
    // do that.
    const Names arguments{
        "a.bmp", "My Pictures/b c.jpg",          "",          "tab\tname.png", "x\"y.gif",
        "/g",    "caf\xC3\xA9 \xE2\x82\xAC.jpg", "\"a\".jpg", "\"open",        "end\""};
    Names list;
    ReadStartupHandOff(
        list, arguments, [] { return std::optional<std::string>(); }, Same);
    EXPECT_EQ(list, arguments);
}

TEST(StartupHandOff, EveryNamePassesThroughTheAddOperation) {
    Names list;
    // The brackets show that the list receives what the operation returns, not the name given to
    // it. The empty quoted name goes through as well and comes out as "<>".
    ReadStartupHandOff(
        list, SplitCommandLine("a \"\" b"), [] { return std::optional<std::string>(); },
        [](const std::string& path) { return "<" + path + ">"; });
    EXPECT_EQ(list, (Names{"<a>", "<>", "<b>"}));
}

}  // namespace
