// make's options for video clips: the part of a clip taken, and what its damage does.
#pragma once

#include <string>
#include <string_view>

#include "gifloom/imaging/video/clip.h"

namespace cli {

// --start, --duration and --damaged; each takes a value.
bool IsClipOption(std::string_view name);

// Reads the value of the clip option name into sampling; returns what is wrong with the
// value, or "" when it is fine.
std::string SetClipOption(std::string_view name, std::string_view value,
                          imaging::ClipSampling& sampling);

}  // namespace cli
