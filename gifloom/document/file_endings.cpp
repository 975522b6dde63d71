// File endings compared without regard to ASCII case, and the table of movie endings.
#include "gifloom/document/file_endings.h"

#include <algorithm>
#include <iterator>

namespace {

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - end.size(),
                      [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
}

bool IsMovieName(std::string_view path) {
    constexpr std::string_view kMovies[] = {".AVI", ".MPG", ".MPEG", ".MPE", ".MOV", ".QT"};
    return std::any_of(std::begin(kMovies), std::end(kMovies),
                       [&](std::string_view movie) { return EndsWithIgnoringCase(path, movie); });
}
