// make's options for each picture's shape and colours: the crop, the turn, the fit into the
// frame, the palette's size, dithering and the lossy level.
#pragma once

#include <string>
#include <string_view>

#include "gifloom/animation/animation.h"

namespace cli {

// Each reads one option's value into settings; it returns what is wrong with the value, or
// "" when it is fine.
std::string SetFit(std::string_view value, animation::MakeSettings& settings);      // --fit
std::string SetCrop(std::string_view value, animation::MakeSettings& settings);     // --crop
std::string SetColours(std::string_view value, animation::MakeSettings& settings);  // --colors
std::string SetDither(std::string_view value, animation::MakeSettings& settings);   // --dither
std::string SetLossy(std::string_view value, animation::MakeSettings& settings);    // --lossy
// --rotate 90|180|270 and --flip horizontal|vertical: every page turned, in the order given.
std::string SetRotate(std::string_view value, animation::MakeSettings& settings);
std::string SetFlip(std::string_view value, animation::MakeSettings& settings);

// What is wrong with these options beside the others once all are read (--lossy with --exact
// or --max-bytes), or "".
std::string PictureOptionConflict(const animation::MakeSettings& settings);

}  // namespace cli
