// make's options that edit the pages the pictures give: which, in what order, their delays
// and the loop count.
#include "gifloom/cli/edit_options.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "gifloom/cli/delay_text.h"
#include "gifloom/cli/number_text.h"

namespace cli {
namespace {

// An index as the whole text: digits, with '-' before them counting from the end.
std::optional<int> ParseIndex(std::string_view text) {
    return ParseWhole<int>(text);
}

// "7", "0-4", "9-" (to the last page), "-1-0", "-3--1". The '-' after the first index
// joins the two; one before an index is its sign.
std::optional<animation::PageSpan> ParseSpan(std::string_view text) {
    const std::size_t join = text.find('-', 1);
    const std::optional<int> from = ParseIndex(text.substr(0, join));
    if (!from) return std::nullopt;
    if (join == std::string_view::npos) return animation::PageSpan{*from, *from};
    const std::string_view rest = text.substr(join + 1);
    if (rest.empty()) return animation::PageSpan{*from, -1};
    const std::optional<int> to = ParseIndex(rest);
    if (!to) return std::nullopt;
    return animation::PageSpan{*from, *to};
}

// Spans separated by commas, none of them empty.
std::optional<std::vector<animation::PageSpan>> ParseSpans(std::string_view text) {
    std::vector<animation::PageSpan> spans;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::optional<animation::PageSpan> span =
            ParseSpan(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!span) return std::nullopt;
        spans.push_back(*span);
        if (comma == std::string_view::npos) return spans;
        start = comma + 1;
    }
}

// The edit applies to the pages the pictures give, so a GIF gives all of its own.
void TakeGifsWhole(animation::MakeSettings& settings) {
    settings.allPages = true;
    settings.loopFromGif = true;
}

}  // namespace

std::string SetPagesOption(std::string_view value, animation::MakeSettings& settings) {
    const std::optional<std::vector<animation::PageSpan>> spans = ParseSpans(value);
    if (!spans)
        return "--pages takes page indexes and ranges from 0, such as 0-4,7,9- (-1 is the last "
               "page; 5-2 runs backwards), not '" +
               std::string(value) + "'";
    settings.edit.pages.insert(settings.edit.pages.end(), spans->begin(), spans->end());
    TakeGifsWhole(settings);
    return "";
}

std::string SetReverseOption(std::string_view, animation::MakeSettings& settings) {
    settings.edit.reverse = true;
    TakeGifsWhole(settings);
    return "";
}

std::string SetDelayOption(std::string_view value, animation::MakeSettings& settings) {
    const std::size_t equals = value.rfind('=');
    const std::optional<int> hundredths =
        ParseHundredths(equals == std::string_view::npos ? value : value.substr(equals + 1));
    std::optional<std::vector<animation::PageSpan>> spans = std::vector<animation::PageSpan>{};
    if (equals != std::string_view::npos) spans = ParseSpans(value.substr(0, equals));
    if (!hundredths || !spans)
        return "--delay takes SECONDS for every page or PAGES=SECONDS (such as 0.05, 2=1.5 or "
               "0-3,7=0.2), seconds from 0 to 655.35 in hundredths, not '" +
               std::string(value) + "'";
    settings.edit.delays.push_back({std::move(*spans), *hundredths * animation::kGifDelayStepMs});
    TakeGifsWhole(settings);
    return "";
}

std::string SetLoopOption(std::string_view value, animation::MakeSettings& settings) {
    // While the options are read, only --once turns repeating off.
    if (!settings.save.repeat) return LoopGivenTwice();
    const unsigned count = ParseWhole<unsigned>(value).value_or(~0u);
    if (count > std::numeric_limits<std::uint16_t>::max())
        return "--loop takes how many more times the animation plays, 0 to 65535 (0: for "
               "ever), not '" +
               std::string(value) + "'";
    settings.edit.loopCount = static_cast<std::uint16_t>(count);
    TakeGifsWhole(settings);
    return "";
}

std::string LoopGivenTwice() {
    return "--loop and --once both set the loop; give one of them";
}

std::string SetSpeedOption(std::string_view value, animation::MakeSettings& settings) {
    const std::optional<double> speed = ParseWhole<double>(value);
    if (!speed || !animation::kSpeedRange.Holds(*speed))
        return "--speed takes a factor from 0.01 to 100 (2 plays twice as fast, 0.5 half as "
               "fast), not '" +
               std::string(value) + "'";
    settings.speed = *speed;
    TakeGifsWhole(settings);
    return "";
}

}  // namespace cli
