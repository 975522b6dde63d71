// Ordered dithering of a page against its palette, by a threshold that each pixel's place fixes.
#include "gifloom/imaging/gif/ordered_dither.h"

#include <algorithm>
#include <cmath>

namespace imaging {
namespace {

// The classic 8x8 Bayer matrix: each threshold from 0 to 63 once, neighbours far apart.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

void OrderedDither(const std::vector<liq_color>& canvas, int width, const DitherArea& area,
                   float level, const std::vector<std::uint8_t>& palette, NearestColour& nearest,
                   std::vector<std::uint8_t>& indices) {
    const auto at = [&](int x, int y) {
        return std::size_t(area.top + y) * std::size_t(width) + std::size_t(area.left + x);
    };
    // The step between palette colours, from the mean squared error of the pixels that the
    // palette misses (a uniform step s leaves s^2/12 a channel, three channels): those that it
    // holds exactly, a flat background, would only make the step look finer than it is.
    double sum = 0, counted = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const liq_color c = canvas[at(x, y)];
            if (c.a == 0) continue;
            const std::uint8_t* entry = &palette[std::size_t(indices[at(x, y)]) * 3];
            const int own[3] = {c.r, c.g, c.b};
            int error = 0;
            for (int ch = 0; ch < 3; ++ch) error += (own[ch] - entry[ch]) * (own[ch] - entry[ch]);
            sum += error;
            counted += error > 0 ? 1 : 0;
        }
    }
    if (counted == 0) return;
    const float step = float(level * std::sqrt(12.0 * sum / counted / 3));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const liq_color c = canvas[at(x, y)];
            if (c.a == 0) continue;
            // The canvas's own place, so that the pattern stays put whatever the area.
            const int px = area.left + x, py = area.top + y;
            const float shift = step * ((float(kBayer[py % 8][px % 8]) + 0.5f) / 64 - 0.5f);
            const auto moved = [&](std::uint8_t value) {
                return std::uint8_t(std::clamp(int(std::lround(value + shift)), 0, 255));
            };
            indices[at(x, y)] = nearest.Find(moved(c.r), moved(c.g), moved(c.b));
        }
    }
}

}  // namespace imaging
