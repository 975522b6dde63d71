// A turn of a page by quarter turns and a mirror, as make's --rotate and --flip ask for it.
#pragma once

namespace imaging {

// The page turned clockwise by quarterTurns (0 to 3), then, when mirrored, its left and right
// swapped. Every turn and flip of a page is one of these eight.
struct PageTurn {
    int quarterTurns = 0;
    bool mirrored = false;

    bool IsNone() const { return quarterTurns % 4 == 0 && !mirrored; }
    // Whether the page's width and height change places.
    bool SwapsSides() const { return quarterTurns % 2 == 1; }
    // This turn, then next.
    PageTurn Then(const PageTurn& next) const {
        // A mirror before a turn is the opposite turn before the mirror.
        const int turns =
            mirrored ? quarterTurns - next.quarterTurns : quarterTurns + next.quarterTurns;
        return {((turns % 4) + 4) % 4, mirrored != next.mirrored};
    }
    bool operator==(const PageTurn&) const = default;
};

}  // namespace imaging
