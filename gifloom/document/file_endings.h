// File names told by their endings: movies, which cannot become pages of an animation,
// and the like.
#pragma once

#include <string_view>

// True when text ends in end, ASCII letters compared without regard to case whatever the
// user's locale.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end);

// True when path ends in .AVI, .MPG, .MPEG, .MPE, .MOV or .QT, in any case.
bool IsMovieName(std::string_view path);
