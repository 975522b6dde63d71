// Mapping colours to the nearest entry of a palette, by distance in RGB.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// The nearest entry in plain RGB, the measure PSNR takes; remembers the colours it has
// looked up, since a photo repeats most of its colours many times.
class NearestColour {
public:
    // palette: 3 bytes per entry, 1 to 256 entries.
    explicit NearestColour(const std::vector<std::uint8_t>& palette);

    std::uint8_t Find(std::uint8_t r, std::uint8_t g, std::uint8_t b);

private:
    struct Entry {
        int r, g, b;
    };
    std::uint8_t Search(int r, int g, int b);
    // The entries that can be nearest to some colour of the cell, into candidates_.
    void FillCell(std::uint32_t cell);

    std::vector<Entry> entries_;               // in palette order
    std::vector<std::uint32_t> cellStart_;     // into candidates_; kUnfilled until asked for
    std::vector<std::uint8_t> cellCount_;      // candidates of each cell, less one
    std::vector<std::uint8_t> candidates_;     // per cell, in palette order
    std::vector<std::uint32_t> cachedColour_;  // colour + 1; 0 is a free slot
    std::vector<std::uint8_t> cachedIndex_;
};

}  // namespace imaging
