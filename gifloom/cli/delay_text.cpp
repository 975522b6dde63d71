// A page's delay as users write it: seconds in hundredths, the same in every locale.
#include "gifloom/cli/delay_text.h"

#include <string>

#include "gifloom/animation/animation_rules.h"
#include "gifloom/cli/number_text.h"

namespace cli {

// The text is cut at the first '.' and each side is parsed as a whole number, so "2" has no
// decimals and "2." is refused because its decimals are empty.
std::optional<int> ParseHundredths(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::optional<unsigned> seconds = ParseWhole<unsigned>(text.substr(0, point));
    std::optional<unsigned> hundredths = 0;
    if (point != std::string_view::npos) {
        std::string decimals(text.substr(point + 1));
        // Digits past the second must all be '0': "0.500" passes, "0.505" does not.
        const bool onlyZerosAfterHundredths =
            !decimals.empty() &&
            (decimals.size() <= 2 || decimals.find_first_not_of('0', 2) == std::string::npos);
        // Padding gives one digit its place value, so "0.5" becomes "50", not 5.
        decimals.resize(2, '0');
        hundredths = onlyZerosAfterHundredths &&
                             decimals.find_first_not_of("0123456789") == std::string::npos
                         ? ParseWhole<unsigned>(decimals)
                         : std::nullopt;
    }
    constexpr unsigned kMax = animation::kMaxGifDelaySteps;
    // The seconds are bounded first, so the multiplication cannot overflow; 655.35 gives 65535 and
    // passes, 655.36 gives 65536 and does not.
    if (!seconds || !hundredths || *seconds > kMax / 100 || *seconds * 100 + *hundredths > kMax)
        return std::nullopt;
    return static_cast<int>(*seconds * 100 + *hundredths);
}

}  // namespace cli
