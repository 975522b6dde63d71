// Numbers read from and written to edit text, the same in every locale.
#include "framework/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// Pins down the conversions between edit text and numbers. The strict parsers take the whole text
// or return nullopt, while the leading ones read as far as they can and fall back to 0. The
// formatters are checked for short output, and the last test repeats a few conversions under a
// locale with a decimal comma.
constexpr unsigned kMaxUnsigned = std::numeric_limits<unsigned>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct UnsignedCase {
    const char* text;
    std::optional<unsigned> expected;
};

TEST(NumberText, ParseUnsignedTextTakesWholeNumbersOnly) {
    // A minus sign wraps round: "-16" is 4294967296 - 16, or kMaxUnsigned - 15. Too large a number
    // is held at the maximum, so 4294967296 does not become 0. Blanks may surround the number but
    // not follow its sign.
    const UnsignedCase cases[] = {
        {"16", 16u},
        {" 16 ", 16u},
        {"\t+16\n", 16u},
        {"0", 0u},
        {"-1", kMaxUnsigned},
        {"-16", kMaxUnsigned - 15},
        {"4294967295", kMaxUnsigned},
        {"4294967296", kMaxUnsigned},
        {"99999999999", kMaxUnsigned},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"- 1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const UnsignedCase& c : cases)
        EXPECT_EQ(ParseUnsignedText(c.text), c.expected) << '"' << c.text << '"';
}

struct DoubleCase {
    const char* text;
    std::optional<double> expected;
};

TEST(NumberText, ParseDoubleTextTakesWholeNumbersOnly) {
    // The text must be a number to its last character, so "0.5x" and "1e" are refused. Too large a
    // value becomes an infinity of the same sign, and too small a one becomes zero.
    const DoubleCase cases[] = {
        {"0.5", 0.5},          {" 10 ", 10.0},        {"1e1", 10.0},        {"+0.5", 0.5},
        {"-2.25", -2.25},      {".5", 0.5},           {"1e400", kInf},      {"-1e400", -kInf},
        {"1e-400", 0.0},       {"abc", std::nullopt}, {"", std::nullopt},   {"0.5x", std::nullopt},
        {"0,5", std::nullopt}, {"+-1", std::nullopt}, {"1e", std::nullopt}, {"+", std::nullopt},
    };
    for (const DoubleCase& c : cases)
        EXPECT_EQ(ParseDoubleText(c.text), c.expected) << '"' << c.text << '"';

    // NaN is unequal even to itself, so it cannot be a row in the table above.
    const std::optional<double> nan = ParseDoubleText("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    // A number too small to hold keeps the sign it was written with.
    EXPECT_TRUE(std::signbit(ParseDoubleText("-1e-400").value_or(1.0)));
}

TEST(NumberText, LeadingNumbersStopAtTheFirstCharacterThatIsNotPartOfThem) {
    // Both parsers read the same text: in "2.5e1s" the integer stops at the point and gives 2,
    // while the real takes in the exponent and gives 25. Text without a leading number gives 0,
    // just as "0" would.
    const struct {
        const char* text;
        long integer;
        double real;
    } cases[] = {
        {"320", 320, 320.0},   {"12abc", 12, 12.0}, {"", 0, 0.0},    {"0.5", 0, 0.5},
        {"  -7 px", -7, -7.0}, {"+3", 3, 3.0},      {"abc", 0, 0.0}, {"2.5e1s", 2, 25.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLeadingInteger(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(ParseLeadingDouble(c.text), c.real) << '"' << c.text << '"';
    }
}

TEST(NumberText, FormattingWritesTheShortestPlainForm) {
    EXPECT_EQ(FormatUnsigned(0), "0");
    EXPECT_EQ(FormatUnsigned(kMaxUnsigned), "4294967295");
    EXPECT_EQ(FormatDouble(0.1), "0.1");
    EXPECT_EQ(FormatDouble(10), "10");
    EXPECT_EQ(FormatDouble(2.5), "2.5");
    // Fifteen significant digits are written, few enough to hide the binary error in 0.1.
    EXPECT_EQ(FormatDouble(1.0 / 3), "0.333333333333333");
    // The product is slightly more than 0.7 in binary; rounding to one place removes the excess.
    EXPECT_EQ(FormatFixed(7 * 0.1, 1), "0.7");
    EXPECT_EQ(FormatFixed(1.5, 1), "1.5");
    EXPECT_EQ(FormatFixed(3, 1), "3.0");
    EXPECT_EQ(FormatFixed(2.25, 0), "2");
}

// Sets the C library's numeric locale for a scope and puts the former one back.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const char* name)
        : previous_(std::setlocale(LC_NUMERIC, nullptr)),
          set_(std::setlocale(LC_NUMERIC, name) != nullptr) {}
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    bool Set() const { return set_; }

private:
    // Declared before set_ because members are initialised in this order, and the old name must be
    // read before the locale changes. It is a copy, since a later setlocale call may overwrite the
    // C library's string.
    std::string previous_;
    bool set_;
};

TEST(NumberText, ALocaleWithADecimalCommaChangesNothing) {
    ScopedNumericLocale german("de_DE.UTF-8");
    if (!german.Set()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed here";
    EXPECT_EQ(ParseDoubleText("0.5"), 0.5);
    EXPECT_EQ(ParseDoubleText("0,5"), std::nullopt);
    EXPECT_EQ(ParseLeadingDouble("2.5"), 2.5);
    EXPECT_EQ(FormatFixed(7 * 0.1, 1), "0.7");
    EXPECT_EQ(FormatDouble(0.1), "0.1");
}

}  // namespace
