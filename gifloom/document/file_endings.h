// File names told by their endings: movies, which cannot become pages of an animation,
// and the like.
#pragma once

#include <string_view>

// True when path ends in .AVI, .MPG, .MPEG, .MPE, .MOV or .QT, in any case.
bool IsMovieName(std::string_view path);
