// Choosing, ordering and re-timing the pages that an animation's pictures give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace animation {

// The pages from `from` to `to`, each counted from 0, or from the end when negative (-1 is
// the last page); a span whose from comes after its to runs backwards.
struct PageSpan {
    int from = 0;
    int to = -1;
};

// A delay for the pages of spans, or for every page when spans is empty.
struct PageDelay {
    std::vector<PageSpan> spans;
    int delayMs = 0;
};

// An edit of the pages the pictures give, all of them counted in one row, a GIF's frames
// each a page. Every index in it names a page given, wherever the edit puts that page.
struct PageEdit {
    std::vector<PageSpan> pages;    // the pages kept, in this order; empty: every page
    bool reverse = false;           // the pages kept, played last to first
    std::vector<PageDelay> delays;  // in the order given: a later one wins for its pages
    // The file's loop block count (0: for ever); it wins over a GIF's and a manifest's.
    std::optional<std::uint16_t> loopCount;

    // Whether the pages change at all: chosen, reordered or re-timed.
    bool ChangesPages() const { return !pages.empty() || reverse || !delays.empty(); }
    // Whether some page is named by its index, so that every page given must be known.
    bool NamesPages() const;
};

// One page of the edited animation.
struct EditedPage {
    int page = 0;                // its index among the pages given
    std::optional<int> delayMs;  // the delay the edit gives it; empty: its own
};

// An edit that names a page the pictures do not give, or that chooses more pages than an
// animation may have; what() says which, for the user.
class EditRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pages of the animation edit makes of pageCount pages given, in order. Throws
// EditRefused for an index beyond the pages given and for more than maxPages pages chosen,
// before any is listed past that bound.
std::vector<EditedPage> EditPages(const PageEdit& edit, int pageCount, std::size_t maxPages);

// The pages of delays (milliseconds, a page each) played speed times as fast: each page's
// time divided by speed, in hundredths of a second whose rounding is carried on from the
// start, so that the delays add up to the whole's time divided by speed. A page that rounds to
// no time (though its own delay was not 0) is never seen and is left out, the first page
// aside; one longer than a GIF delay holds is split into pages of the same picture. Throws
// EditRefused when that gives more than maxPages pages.
std::vector<EditedPage> SpeedPages(std::span<const int> delaysMs, double speed,
                                   std::size_t maxPages);

// The pages of delays (milliseconds, a page each, played one after the other) shown in the
// part from start seconds, duration seconds long (none: to the end), as a clip's part is
// taken: the first is the page showing at start, the last is cut at the part's end, and the
// delays are in hundredths from start, their rounding carried on. A page that shows for no
// time in the part is left out. Empty when the part holds no page.
std::vector<EditedPage> PagesInPart(std::span<const int> delaysMs, double start,
                                    std::optional<double> duration);

}  // namespace animation
