// Movie files, told by their names: they cannot become pages of an animation.
#pragma once

#include <string_view>

// True when path ends in .AVI, .MPG, .MPEG, .MPE, .MOV or .QT, in any case (ASCII letters
// folded, whatever the user's locale).
bool IsMovieName(std::string_view path);
