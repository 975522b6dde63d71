// make's options that edit the pages the pictures give: which, in what order, their delays
// and the loop count.
#pragma once

#include <string>
#include <string_view>

#include "gifloom/animation/animation.h"

namespace cli {

// Each reads its option's value into settings.edit; it returns what is wrong with the value,
// or "" when it is fine. Each takes a GIF's pages whole, keeping its loop count, as
// --all-pages does, since a GIF's pages are what is edited.

// --pages LIST: indexes and ranges such as "0-4,7,9-" ("-1" the last page, "5-2" backwards);
// given again, its pages follow those given before.
std::string SetPagesOption(std::string_view value, animation::MakeSettings& settings);
// --reverse: the pages kept, last to first.
std::string SetReverseOption(std::string_view value, animation::MakeSettings& settings);
// --delay SECONDS for every page, or --delay LIST=SECONDS for some; a later one wins.
std::string SetDelayOption(std::string_view value, animation::MakeSettings& settings);
// --loop N: the loop block's count, 0 for ever.
std::string SetLoopOption(std::string_view value, animation::MakeSettings& settings);

// --speed F: every page's delay divided by F (after --delay, --interval and a GIF's own),
// the rounding carried on.
std::string SetSpeedOption(std::string_view value, animation::MakeSettings& settings);

// What is wrong when both --loop and --once are given.
std::string LoopGivenTwice();

}  // namespace cli
