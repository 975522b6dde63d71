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
        std::uint8_t index;
    };
    std::uint8_t Search(int r, int g, int b) const;

    std::vector<Entry> byGreen_;               // sorted by green, so a search can stop early
    std::vector<std::uint32_t> cachedColour_;  // colour + 1; 0 is a free slot
    std::vector<std::uint8_t> cachedIndex_;
};

}  // namespace imaging
