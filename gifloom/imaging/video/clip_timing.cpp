// Which frames of a clip become pages, and how long each page shows, from the frames' times.
#include "gifloom/imaging/video/clip_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace imaging {
namespace {

constexpr int kMaxDelayCs = 65535;  // a GIF's delay field
// Time stamps in a stream's own units seldom turn into exact seconds: a frame within this of
// a sample, beyond half a stamp, counts as shown at it, so that 0.5 + 1/10 s takes the
// frame stamped 600 ms.
constexpr double kSameTime = 1e-6;

// Far past any clip's pages, and far within what a count of hundredths holds.
constexpr double kMaxHundredths = 0x1p60;

std::int64_t Hundredths(double seconds) {
    return std::llround(std::min(seconds * 100, kMaxHundredths));
}

}  // namespace

std::vector<TimedPage> PlanPages(const std::vector<double>& times, double end, double fps,
                                 double start, std::optional<double> duration, double stamp,
                                 std::size_t maxPages, std::int64_t* count) {
    if (count) *count = 0;
    const double partEnd = duration ? std::min(end, start + *duration) : end;
    if (times.empty() || !(fps > 0) || !(start < partEnd)) return {};
    const double late = stamp / 2 + kSameTime;
    // Each page's frame and its start, in seconds from the part's start. The samples that
    // show one frame are passed over together, so the cost is the frames', however far apart
    // their times lie.
    std::vector<int> frames;
    std::vector<double> starts;
    for (double k = 0;;) {
        const double sample = start + k / fps;
        if (!(sample < partEnd)) break;
        const auto after = std::upper_bound(times.begin(), times.end(), sample + late);
        const int frame = after == times.begin() ? 0 : static_cast<int>(after - times.begin()) - 1;
        if (frames.empty() || frames.back() != frame) {
            frames.push_back(frame);
            starts.push_back(frames.size() == 1 ? 0.0 : times[std::size_t(frame)] - start);
        }
        if (std::size_t(frame) + 1 == times.size()) break;
        // The last sample before the next frame's time, within a sample of rounding; one
        // that rounds the other way shows the next frame and is taken as it is.
        const double before = std::ceil((times[std::size_t(frame) + 1] - late - start) * fps) - 1;
        const double next = std::max(k + 1, before);
        if (!(next > k)) break;  // past the whole numbers a double holds: no sample tells apart
        k = next;
    }
    std::vector<TimedPage> pages;
    const std::int64_t last = Hundredths(partEnd - start);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t from = Hundredths(starts[i]);
        const std::int64_t to = i + 1 < frames.size() ? Hundredths(starts[i + 1]) : last;
        if (to <= from) continue;
        const std::int64_t splits = (to - from + kMaxDelayCs - 1) / kMaxDelayCs;
        if (count) *count += splits;
        for (std::int64_t left = to - from; left > 0 && pages.size() <= maxPages;
             left -= kMaxDelayCs)
            pages.push_back(
                {frames[i], static_cast<int>(std::min<std::int64_t>(left, kMaxDelayCs))});
    }
    return pages;
}

}  // namespace imaging
