// Mapping colours to the nearest entry of a palette, by distance in RGB.
#include "gifloom/imaging/gif/nearest_colour.h"

#include <algorithm>
#include <limits>

namespace imaging {
namespace {

constexpr std::uint32_t kCacheSlots = 1 << 16;

}  // namespace

NearestColour::NearestColour(const std::vector<std::uint8_t>& palette)
    : cachedColour_(kCacheSlots, 0), cachedIndex_(kCacheSlots, 0) {
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
        byGreen_.push_back({palette[i], palette[i + 1], palette[i + 2], std::uint8_t(i / 3)});
    }
    std::stable_sort(byGreen_.begin(), byGreen_.end(),
                     [](const Entry& a, const Entry& b) { return a.g < b.g; });
}

std::uint8_t NearestColour::Find(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t colour = (std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b) + 1;
    const std::uint32_t slot = (colour * 2654435761u) >> 16;
    if (cachedColour_[slot] == colour) return cachedIndex_[slot];
    const std::uint8_t index = Search(r, g, b);
    cachedColour_[slot] = colour;
    cachedIndex_[slot] = index;
    return index;
}

// Outward from the entries of the nearest green: once the green alone is farther than the
// best found, no entry beyond can be nearer. Ties go to the lower index.
std::uint8_t NearestColour::Search(int r, int g, int b) const {
    const auto start = std::lower_bound(byGreen_.begin(), byGreen_.end(), g,
                                        [](const Entry& e, int green) { return e.g < green; });
    int best = std::numeric_limits<int>::max();
    std::uint8_t bestIndex = 0;
    const auto consider = [&](const Entry& e) {
        const int dr = e.r - r, dg = e.g - g, db = e.b - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best || (d == best && e.index < bestIndex)) {
            best = d;
            bestIndex = e.index;
        }
    };
    auto up = start;
    auto down = start;
    bool upOpen = up != byGreen_.end(), downOpen = down != byGreen_.begin();
    while (upOpen || downOpen) {
        if (upOpen) {
            const int dg = up->g - g;
            if (dg * dg > best) {
                upOpen = false;
            } else {
                consider(*up);
                upOpen = ++up != byGreen_.end();
            }
        }
        if (downOpen) {
            const Entry& e = *(down - 1);
            const int dg = g - e.g;
            if (dg * dg > best) {
                downOpen = false;
            } else {
                consider(e);
                downOpen = --down != byGreen_.begin();
            }
        }
    }
    return bestIndex;
}

}  // namespace imaging
