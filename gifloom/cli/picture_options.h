// make's options for each picture's shape and colours: the crop, the turn, the fit into the
// frame, the matte, the palette's size, dithering and the lossy level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// --matte COLOR: partly clear pixels laid on COLOR.
std::string SetMatte(std::string_view value, animation::MakeSettings& settings);

// A colour as #RRGGBB (the '#' may be left out) or one of a few names.
std::optional<std::array<std::uint8_t, 3>> ParseColour(std::string_view value);
// Reads the colour of option into colour; returns what is wrong with it, or "".
std::string SetColourOption(std::string_view option, std::string_view value,
                            std::optional<std::array<std::uint8_t, 3>>& colour);

// What is wrong with these options beside the others once all are read (--lossy with --exact
// or --max-bytes), or "".
std::string PictureOptionConflict(const animation::MakeSettings& settings);

}  // namespace cli
