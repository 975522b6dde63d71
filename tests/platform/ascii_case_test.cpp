// Names compared by their ASCII letters alone, in a locale where the C library folds otherwise.
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/ScopedLocale.h"

namespace {

struct CaseBlind {
    const char* a;
    const char* b;
    bool equal;
};

TEST(AsciiCase, FoldsOnlyAsciiLettersEvenInATurkishLocale) {
    const test::ScopedLocale turkish("tr_TR.UTF-8");
    ASSERT_TRUE(turkish.Active());
    // What the C library does here, and the reason for our own folding: "I" does not fold to
    // "i", so strcasecmp("DEVICES", "devices") is not 0.
    ASSERT_NE(std::tolower('I'), 'i');

    const CaseBlind cases[] = {
        {"DEVICES", "devices", true},
        {"UserRegisteredApps", "USERREGISTEREDAPPS", true},
        {"picture.GIF", "picture.gif", true},
        {"\xC4\xB0", "i", false},                           // dotted capital I is not ASCII
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false},  // nor is É
        {"Devices", "Device", false},
        {"", "", true},
    };
    for (const CaseBlind& c : cases) {
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(EndsWithIgnoringCase("CLIP.AVI", ".avi"));
    EXPECT_FALSE(EndsWithIgnoringCase("avi", ".avi"));
    EXPECT_EQ(LowerAscii("FILE.TIF \xC3\x89"), "file.tif \xC3\x89");
    EXPECT_EQ(UpperAscii("tiffload"), "TIFFLOAD");
}

}  // namespace
