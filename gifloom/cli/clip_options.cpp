// make's options for video clips: the part of a clip taken, and what its damage does.
#include "gifloom/cli/clip_options.h"

#include <optional>

#include "gifloom/cli/number_text.h"

namespace cli {
namespace {

// A day: far beyond any clip that a GIF is made of, and no overflow in any count of pages.
constexpr double kMaxSeconds = 86400;

// The whole text as seconds, the same in every locale ("2", "2.5", "0.04").
std::optional<double> ParseSeconds(std::string_view text) {
    return ParseWhole<double>(text);
}

}  // namespace

bool IsClipOption(std::string_view name) {
    return name == "--start" || name == "--duration" || name == "--damaged";
}

std::string SetClipOption(std::string_view name, std::string_view value,
                          imaging::ClipSampling& sampling) {
    if (name == "--damaged") {
        if (value != "fail" && value != "keep")
            return "--damaged takes fail or keep, not '" + std::string(value) + "'";
        sampling.keepBeforeDamage = value == "keep";
        return "";
    }
    const bool start = name == "--start";
    const std::optional<double> seconds = ParseSeconds(value);
    // Written so that a NaN fails too.
    if (!seconds || !(start ? *seconds >= 0 : *seconds > 0) || !(*seconds <= kMaxSeconds))
        return std::string(name) + " takes seconds" + (start ? " from 0" : " above 0") +
               " to 86400 (such as 2.5), not '" + std::string(value) + "'";
    if (start)
        sampling.start = *seconds;
    else
        sampling.duration = *seconds;
    return "";
}

}  // namespace cli
