// Numbers as users write them in options, and as the commands write them, the same in every
// locale.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace cli {

// The whole text as a number (an integer in base): std::from_chars takes no blanks, no '+'
// and no decimal comma, and a value out of Number's range is no number.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    std::from_chars_result result{};
    if constexpr (std::is_integral_v<Number>)
        result = std::from_chars(text.data(), end, value, base);
    else
        result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

// A byte count in full, with thousands separators, the same in every locale: "1,234 bytes".
inline std::string BytesText(std::uintmax_t bytes) {
    const std::string digits = std::to_string(bytes);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + " bytes";
}

// Milliseconds in seconds to the hundredth a GIF stores, cut, not rounded: "0.04 s". 64 bits:
// a clip of weeks, or 65535 pages of the longest delay, is more milliseconds than an int holds.
inline std::string SecondsText(std::int64_t milliseconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%02lld s", static_cast<long long>(milliseconds / 1000),
                  static_cast<long long>(milliseconds % 1000 / 10));
    return text;
}

// A PSNR to the hundredth of a decibel: "32.90 dB".
inline std::string DecibelsText(double psnr) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", psnr);
    return text;
}

}  // namespace cli
