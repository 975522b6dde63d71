// File endings compared without regard to ASCII case, and the table of movie endings.
#include "gifloom/document/file_endings.h"

#include <algorithm>
#include <iterator>

#include "platform/ascii_case.h"

bool IsMovieName(std::string_view path) {
    constexpr std::string_view kMovies[] = {".AVI", ".MPG", ".MPEG", ".MPE", ".MOV", ".QT"};
    return std::any_of(std::begin(kMovies), std::end(kMovies),
                       [&](std::string_view movie) { return EndsWithIgnoringCase(path, movie); });
}
