// Which frames of a clip become pages, and how long each page shows, from the frames' times.
#include "gifloom/imaging/video/clip_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace imaging {
namespace {

constexpr int kMaxDelayCs = 65535;  // a GIF's delay field
// Browsers and ffmpeg show a delay of 0 or 1 hundredth as 10: a page lasts at least 2, or a
// clip above 50 frames a second would play several times slower there.
constexpr std::int64_t kShortestShownCs = 2;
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
    const auto put = [&](int frame, std::int64_t from, std::int64_t to) {
        const std::int64_t splits = (to - from + kMaxDelayCs - 1) / kMaxDelayCs;
        if (count) *count += splits;
        for (std::int64_t left = to - from; left > 0 && pages.size() <= maxPages;
             left -= kMaxDelayCs)
            pages.push_back({frame, static_cast<int>(std::min<std::int64_t>(left, kMaxDelayCs))});
    };
    // The page being made: its frame and start. A frame that shows before the page has had
    // its shortest time is passed over, the page shown the longer.
    int frame = -1;
    std::int64_t from = 0;
    const std::int64_t last = Hundredths(partEnd - start);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t at = Hundredths(starts[i]);
        const std::int64_t to = i + 1 < frames.size() ? Hundredths(starts[i + 1]) : last;
        if (to <= at) continue;
        if (frame >= 0 && at - from < kShortestShownCs) continue;
        if (frame >= 0) put(frame, from, at);
        frame = frames[i], from = at;
    }
    if (frame < 0) return pages;
    // A last page too short joins the page before, where its delay has room.
    if (last - from < kShortestShownCs && !pages.empty() &&
        pages.back().delayCs + (last - from) <= kMaxDelayCs) {
        pages.back().delayCs += static_cast<int>(last - from);
        return pages;
    }
    put(frame, from, last);
    return pages;
}

}  // namespace imaging
