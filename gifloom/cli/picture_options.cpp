// make's options for each picture's shape and colours, read into the job's settings.
#include "gifloom/cli/picture_options.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "gifloom/cli/number_text.h"
#include "gifloom/imaging/common/picture_limits.h"

namespace cli {
namespace {

// The strongest lossy level the size search of --max-bytes tries. On the 13 photos at
// 640x480 it gives 44% of the exact coding's bytes at 5.2 dB less PSNR.
constexpr int kMaxLossy = 2000;

// A side or offset of a crop: digits only, and no more than a picture may have.
std::optional<int> CropNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::optional<long long> value = ParseWhole<long long>(text);
    if (!value || *value > imaging::kMaxPixels) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

// A colour as #RRGGBB (the '#' may be left out) or one of a few names.
std::optional<std::array<std::uint8_t, 3>> ParseColour(std::string_view value) {
    static constexpr std::pair<std::string_view, std::array<std::uint8_t, 3>> kNames[] = {
        {"black", {0, 0, 0}},      {"white", {255, 255, 255}}, {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}}, {"red", {255, 0, 0}},       {"green", {0, 128, 0}},
        {"blue", {0, 0, 255}},
    };
    for (const auto& [name, rgb] : kNames) {
        if (value == name) return rgb;
    }
    const std::string_view digits = value.starts_with('#') ? value.substr(1) : value;
    const std::optional<unsigned> rgb =
        digits.size() == 6 ? ParseWhole<unsigned>(digits, 16) : std::nullopt;
    if (!rgb) return std::nullopt;
    return std::array<std::uint8_t, 3>{std::uint8_t(*rgb >> 16), std::uint8_t(*rgb >> 8),
                                       std::uint8_t(*rgb)};
}

// --background COLOR and --matte COLOR.
std::string SetColourOption(std::string_view option, std::string_view value,
                            std::optional<std::array<std::uint8_t, 3>>& colour) {
    colour = ParseColour(value);
    if (!colour)
        return std::string(option) +
               " takes a colour as #RRGGBB or a name (black, white, grey, red, green, blue), "
               "not '" +
               std::string(value) + "'";
    return "";
}

std::string SetFit(std::string_view value, animation::MakeSettings& settings) {
    if (value == "letterbox")
        settings.fit = animation::Fit::kLetterbox;
    else if (value == "fill")
        settings.fit = animation::Fit::kFill;
    else if (value == "stretch")
        settings.fit = animation::Fit::kStretch;
    else
        return "--fit takes letterbox, fill or stretch, not '" + std::string(value) + "'";
    return "";
}

// WxH+X+Y as ImageMagick writes a geometry; WxH alone is cut from the top left corner.
std::string SetCrop(std::string_view value, animation::MakeSettings& settings) {
    const std::string problem =
        "--crop takes WxH+X+Y in whole pixels (W and H from 1, X and Y from 0), such as "
        "200x100+10+20, not '" +
        std::string(value) + "'";
    const std::size_t x = value.find('x');
    const std::size_t plus = value.find('+');
    if (x == std::string_view::npos || (plus != std::string_view::npos && plus < x)) return problem;
    const std::string_view size = value.substr(0, plus);
    std::string_view offset = plus == std::string_view::npos ? "+0+0" : value.substr(plus);
    const std::size_t second = offset.find('+', 1);
    if (second == std::string_view::npos) return problem;
    const std::optional<int> width = CropNumber(size.substr(0, x));
    const std::optional<int> height = CropNumber(size.substr(x + 1));
    const std::optional<int> left = CropNumber(offset.substr(1, second - 1));
    const std::optional<int> top = CropNumber(offset.substr(second + 1));
    if (!width || !height || !left || !top || *width < 1 || *height < 1) return problem;
    settings.crop = animation::PixelRect{*left, *top, *width, *height};
    return "";
}

// Turns and flips apply in the order given, each after the ones before, as ImageMagick
// applies its operators.
std::string SetRotate(std::string_view value, animation::MakeSettings& settings) {
    static constexpr std::string_view kDegrees[] = {"90", "180", "270"};
    for (int turns = 1; turns <= 3; ++turns) {
        if (value == kDegrees[turns - 1]) {
            settings.turn = settings.turn.Then({turns, false});
            return "";
        }
    }
    return "--rotate takes 90, 180 or 270 (degrees clockwise), not '" + std::string(value) + "'";
}

std::string SetFlip(std::string_view value, animation::MakeSettings& settings) {
    // Upside down is left and right swapped after half a turn.
    if (value == "horizontal")
        settings.turn = settings.turn.Then({0, true});
    else if (value == "vertical")
        settings.turn = settings.turn.Then({2, true});
    else
        return "--flip takes horizontal or vertical, not '" + std::string(value) + "'";
    return "";
}

std::string SetMatte(std::string_view value, animation::MakeSettings& settings) {
    return SetColourOption("--matte", value, settings.matte);
}

std::string SetColours(std::string_view value, animation::MakeSettings& settings) {
    const std::optional<int> colours = ParseWhole<int>(value);
    if (!colours || *colours < 2 || *colours > 256)
        return "--colors takes a number of colours from 2 to 256, not '" + std::string(value) + "'";
    settings.save.colours = *colours;
    return "";
}

// none, ordered, diffusion, diffusion=LEVEL, or LEVEL alone (diffusion's strength).
std::string SetDither(std::string_view value, animation::MakeSettings& settings) {
    const auto set = [&](float level, bool ordered) {
        settings.save.dithering = level;
        settings.save.orderedDither = ordered;
        return "";
    };
    if (value == "none") return set(0, false);
    if (value == "ordered") return set(1, true);
    if (value == "diffusion") return set(1, false);
    constexpr std::string_view kDiffusion = "diffusion=";
    const std::string_view levelText =
        value.starts_with(kDiffusion) ? value.substr(kDiffusion.size()) : value;
    const std::optional<float> level = ParseWhole<float>(levelText);
    // Written so that a NaN fails too.
    if (!level || !(*level >= 0 && *level <= 1))
        return "--dither takes none, ordered, diffusion, or diffusion=LEVEL with a LEVEL from 0 "
               "to 1 (such as 0.5, also alone), not '" +
               std::string(value) + "'";
    return set(*level, false);
}

std::string SetLossy(std::string_view value, animation::MakeSettings& settings) {
    const std::optional<int> level = ParseWhole<int>(value);
    if (!level || *level < 0 || *level > kMaxLossy)
        return "--lossy takes a level from 0 to " + std::to_string(kMaxLossy) + ", not '" +
               std::string(value) + "'";
    settings.save.lossy = *level;
    return "";
}

std::string PictureOptionConflict(const animation::MakeSettings& settings) {
    if (!settings.save.lossy) return "";
    if (settings.save.coding == animation::Coding::kExact)
        return "--lossy and --exact both set the coding's loss; give one of them";
    if (settings.save.maxBytes)
        return "--max-bytes chooses the lossy level itself; give --lossy or --max-bytes";
    return "";
}

}  // namespace cli
