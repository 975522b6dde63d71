// A page's delay as users write it: seconds in hundredths, as a GIF stores them.
#pragma once

#include <optional>
#include <string_view>

namespace cli {

// "0", "0.5", "0.04", "2", "655.35" as hundredths of a second, 0 to 65535. More decimals
// are taken only as zeros ("0.500"), since they would not be a hundredth; the window's
// tenths from 0 to 2 mean what they always did. Empty for anything else.
std::optional<int> ParseHundredths(std::string_view text);

}  // namespace cli
