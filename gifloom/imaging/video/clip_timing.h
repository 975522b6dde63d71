// Which frames of a clip become pages, and how long each page shows, from the frames' times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace imaging {

// A page: the frame it shows (its index in the times given) and its delay in hundredths.
struct TimedPage {
    int frame = 0;
    int delayCs = 0;
};

// The pages of the part [start, start + duration) of a clip whose frames show from times
// (seconds, ascending) until end: a sample every 1/fps seconds from start takes the frame
// showing then, and a frame that several samples take is one page. Each page lasts from its
// frame's time (the part's start for the first) to the next page's; the delays are the
// differences of those times rounded to hundredths from the start, so that no rounding is
// lost page by page and they add up to the part's length. A page that rounds to no time is
// never seen and is left out; a frame that would show for a hundredth only is left out too,
// the page before shown the longer (browsers show a delay of 1 as 10); a page longer than a
// GIF delay holds is split. Empty when the part holds no frame. A frame stamped within half
// a stamp (the stream's unit of time, in seconds) after a sample counts as showing at it: a
// 30 fps clip in milliseconds stamps its third frame 67 ms, which the 15 fps sample at
// 66.7 ms must take.
// The cost follows the frames and the pages, not the part's length: at most maxPages + 1
// pages are given, so a caller can tell that there are more, and *count, when asked for,
// counts them all.
std::vector<TimedPage> PlanPages(const std::vector<double>& times, double end, double fps,
                                 double start, std::optional<double> duration, double stamp = 0,
                                 std::size_t maxPages = SIZE_MAX, std::int64_t* count = nullptr);

}  // namespace imaging
