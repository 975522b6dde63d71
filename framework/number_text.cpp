// Parsing and formatting numbers with std::from_chars and std::to_chars, which ignore locales.
#include "framework/number_text.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// Spelled out instead of asked of isspace, whose answer can change with the locale.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // A non-blank was found above, so the search from the end finds one too and the length is at
    // least 1.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view LeadingBlanksRemoved(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Reads a sign and digits from the front of text: the value (saturated) and the characters
// used; 0 used when there is no digit.
std::pair<unsigned, std::size_t> ReadUnsigned(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Past the limit, value is held at 2^32 while the remaining digits are still consumed, so
        // the count covers the whole number. One more digit gives at most 2^32 * 10 + 9, which 64
        // bits hold.
        if (value > std::numeric_limits<unsigned>::max())
            value = std::numeric_limits<unsigned>::max() + 1ull;
    }
    // A lone sign also counts as 0 used, although i has moved past it.
    if (i == digitsStart) return {0, 0};
    const unsigned magnitude = value > std::numeric_limits<unsigned>::max()
                                   ? std::numeric_limits<unsigned>::max()
                                   : static_cast<unsigned>(value);
    // Unsigned negation wraps: "-5" gives 4294967291.
    return {negative ? 0u - magnitude : magnitude, i};
}

// Reads a floating-point number from the front of text: the value and the characters used.
std::pair<double, std::size_t> ReadDouble(std::string_view text) {
    std::size_t skip = 0;
    if (!text.empty() && text[0] == '+') skip = 1;  // from_chars takes a minus sign only
    // Without this test "+-5" would be read as -5 once the plus is skipped.
    if (skip && text.size() > 1 && text[1] == '-') return {0, 0};
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) return {0, 0};
    // Counted from the start of text, so a skipped plus is included and callers can compare the
    // count with the text's size.
    const std::size_t used = static_cast<std::size_t>(end - text.data());
    // from_chars leaves value untouched here but still moves end past the number, so only the
    // value has to be chosen: "1e999" gives infinity, "-1e-999" gives -0.0.
    if (error == std::errc::result_out_of_range) {
        // Too large to hold: as large as a double goes; too small (a negative exponent): zero.
        // Either keeps the sign it was written with.
        const bool negative = text[skip] == '-';
        const std::string_view number = text.substr(skip, used - skip);
        const auto exponent = number.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && number.substr(exponent + 1).starts_with('-');
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return {negative ? -magnitude : magnitude, used};
    }
    return {value, used};
}

}  // namespace

std::optional<unsigned> ParseUnsignedText(std::string_view text) {
    text = Trimmed(text);
    const auto [value, used] = ReadUnsigned(text);
    // Anything left over rejects the entry: "12a" uses 2 of 3 characters. Blank text uses 0.
    if (used == 0 || used != text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseDoubleText(std::string_view text) {
    text = Trimmed(text);
    const auto [value, used] = ReadDouble(text);
    if (used == 0 || used != text.size()) return std::nullopt;
    return value;
}

long ParseLeadingInteger(std::string_view text) {
    text = LeadingBlanksRemoved(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stops while value * 10 + 9 still fits in a long; further digits are ignored. As value
        // stays at or below the maximum, negating it cannot overflow either.
        if (value > (std::numeric_limits<long>::max() - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

double ParseLeadingDouble(std::string_view text) {
    return ReadDouble(LeadingBlanksRemoved(text)).first;
}

std::string FormatUnsigned(unsigned value) {
    return std::to_string(value);
}

std::string FormatDouble(double value) {
    char buffer[64];
    // Fifteen digits with sign, point and exponent stay far below 64 characters, so the result
    // needs no check. 0.1 + 0.2 comes out as "0.3".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point; with a sign and the point, 89 decimals
    // still fit. When the text does not fit, the result is empty.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}
