// Names compared and cased by their ASCII letters alone, the same in every locale.
#include "platform/ascii_case.h"

#include <algorithm>

// Maps single characters by range checks and builds the string conversions and comparisons on
// that, so bytes of UTF-8 sequences pass through unchanged.
char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ToLowerAscii);
    return lowered;
}

std::string UpperAscii(std::string_view text) {
    std::string raised(text);
    std::transform(raised.begin(), raised.end(), raised.begin(), ToUpperAscii);
    return raised;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal would read past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ToLowerAscii(x) == ToLowerAscii(y);
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
    // The size check keeps the subtraction from wrapping; "photo.GIF" against ".gif" compares from
    // offset 5.
    return text.size() >= end.size() &&
           EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}
