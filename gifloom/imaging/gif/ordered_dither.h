// Ordered dithering of a page against its palette, by a threshold that each pixel's place fixes.
#pragma once

#include <libimagequant.h>

#include <cstdint>
#include <vector>

#include "gifloom/imaging/gif/nearest_colour.h"

namespace imaging {

// The part of a page that is dithered; the rest (bars) keeps its nearest entries.
struct DitherArea {
    int left, top, width, height;
};

// Each pixel of area (the canvas's rows width pixels long) takes the entry nearest to its
// colour moved by an 8x8 Bayer threshold of its place, level (0 to 1) times a step the page's
// mean error from the palette gives, into indices; a clear pixel is left as it is. A pixel's
// index depends on its colour, its place and the palette alone, so a part that stays from page
// to page keeps its pattern, which then neither crawls nor costs bytes.
void OrderedDither(const std::vector<liq_color>& canvas, int width, const DitherArea& area,
                   float level, const std::vector<std::uint8_t>& palette, NearestColour& nearest,
                   std::vector<std::uint8_t>& indices);

}  // namespace imaging
