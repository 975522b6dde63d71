// The nearest palette entry: the same as an exhaustive search, for any palette and colour.
#include "gifloom/imaging/gif/nearest_colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::uint32_t Next(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// The lowest index among the entries nearest to (r, g, b).
int Exhaustive(const std::vector<std::uint8_t>& palette, int r, int g, int b) {
    int best = -1, bestDistance = 0;
    for (std::size_t i = 0; i < palette.size() / 3; ++i) {
        const int dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g, db = palette[i * 3 + 2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) best = int(i), bestDistance = d;
    }
    return best;
}

TEST(NearestColour, AgreesWithAnExhaustiveSearch) {
    struct Case {
        const char* name;
        int entries;
        int spread;  // colours of the palette lie in 0 .. spread - 1 on each channel
    };
    // Few entries, crowded greens (many ties on the sorted channel), repeated entries, full.
    const Case cases[] = {{"one", 1, 256},
                          {"two", 2, 256},
                          {"crowded", 64, 4},
                          {"repeats", 200, 3},
                          {"full", 256, 256}};
    std::uint32_t state = 7;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < c.entries * 3; ++i)
            palette.push_back(std::uint8_t(Next(state) % c.spread));
        imaging::NearestColour nearest(palette);
        for (int i = 0; i < 20000; ++i) {
            // Colours seen twice come from the cache; both must be right.
            const std::uint32_t colour = Next(state) % (i % 2 ? 4096 : 1 << 24);
            const int r = colour >> 16 & 255, g = colour >> 8 & 255, b = colour & 255;
            ASSERT_EQ(nearest.Find(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)),
                      Exhaustive(palette, r, g, b))
                << c.name << ": " << r << ", " << g << ", " << b;
        }
    }
}

}  // namespace
