// Mapping colours to the nearest entry of a palette, by distance in RGB.
#include "gifloom/imaging/gif/nearest_colour.h"

#include <algorithm>
#include <limits>

namespace imaging {
namespace {

constexpr std::uint32_t kCacheSlots = 1 << 16;
// The colour cube is cut into cells of 16 x 16 x 16 colours; a cell lists the entries that
// can be nearest to any of its colours, so a search looks at those alone.
constexpr int kCellBits = 4;
constexpr int kCellSide = 1 << kCellBits;
constexpr int kCellsPerAxis = 256 >> kCellBits;
constexpr std::uint32_t kUnfilled = std::numeric_limits<std::uint32_t>::max();

// Squared distances from v to the nearest and the farthest value of [low, low + kCellSide).
int NearestOnAxis(int v, int low) {
    const int high = low + kCellSide - 1;
    const int d = v < low ? low - v : v > high ? v - high : 0;
    return d * d;
}
int FarthestOnAxis(int v, int low) {
    const int d = std::max(v - low, low + kCellSide - 1 - v);
    return d * d;
}

}  // namespace

NearestColour::NearestColour(const std::vector<std::uint8_t>& palette)
    : cellStart_(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis, kUnfilled),
      cellCount_(cellStart_.size(), 0),
      cachedColour_(kCacheSlots, 0),
      cachedIndex_(kCacheSlots, 0) {
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
        entries_.push_back({palette[i], palette[i + 1], palette[i + 2]});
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

// An entry nearest to some colour of the cell is no farther from the cell than the entry
// whose farthest colour of the cell is nearest: every other entry is left out.
void NearestColour::FillCell(std::uint32_t cell) {
    const int lowR = int(cell / (kCellsPerAxis * kCellsPerAxis)) * kCellSide;
    const int lowG = int(cell / kCellsPerAxis % kCellsPerAxis) * kCellSide;
    const int lowB = int(cell % kCellsPerAxis) * kCellSide;
    int bound = std::numeric_limits<int>::max();
    for (const Entry& e : entries_) {
        bound = std::min(bound, FarthestOnAxis(e.r, lowR) + FarthestOnAxis(e.g, lowG) +
                                    FarthestOnAxis(e.b, lowB));
    }
    cellStart_[cell] = std::uint32_t(candidates_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (NearestOnAxis(e.r, lowR) + NearestOnAxis(e.g, lowG) + NearestOnAxis(e.b, lowB) <= bound)
            candidates_.push_back(std::uint8_t(i));
    }
    cellCount_[cell] = std::uint8_t(candidates_.size() - cellStart_[cell] - 1);
}

// Ties go to the lower index: the candidates are in palette order.
std::uint8_t NearestColour::Search(int r, int g, int b) {
    const std::uint32_t cell = std::uint32_t(
        ((r >> kCellBits) * kCellsPerAxis + (g >> kCellBits)) * kCellsPerAxis + (b >> kCellBits));
    if (cellStart_[cell] == kUnfilled) FillCell(cell);
    const std::uint8_t* candidate = candidates_.data() + cellStart_[cell];
    const std::uint8_t* end = candidate + cellCount_[cell] + 1;
    int best = std::numeric_limits<int>::max();
    std::uint8_t bestIndex = 0;
    for (; candidate != end; ++candidate) {
        const Entry& e = entries_[*candidate];
        const int dr = e.r - r, dg = e.g - g, db = e.b - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = *candidate;
        }
    }
    return bestIndex;
}

}  // namespace imaging
