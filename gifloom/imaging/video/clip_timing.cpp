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

std::int64_t Hundredths(double seconds) {
    return std::llround(seconds * 100);
}

}  // namespace

std::vector<TimedPage> PlanPages(const std::vector<double>& times, double end, double fps,
                                 double start, std::optional<double> duration, double stamp) {
    const double partEnd = duration ? std::min(end, start + *duration) : end;
    if (times.empty() || !(fps > 0) || !(start < partEnd)) return {};
    // Each page's frame and its start, in seconds from the part's start.
    std::vector<int> frames;
    std::vector<double> starts;
    for (std::int64_t k = 0;; ++k) {
        const double sample = start + static_cast<double>(k) / fps;
        if (sample >= partEnd) break;
        const auto after =
            std::upper_bound(times.begin(), times.end(), sample + stamp / 2 + kSameTime);
        const int frame = after == times.begin() ? 0 : static_cast<int>(after - times.begin()) - 1;
        if (!frames.empty() && frames.back() == frame) continue;
        frames.push_back(frame);
        starts.push_back(frames.size() == 1 ? 0.0 : times[std::size_t(frame)] - start);
    }
    std::vector<TimedPage> pages;
    const std::int64_t last = Hundredths(partEnd - start);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t from = Hundredths(starts[i]);
        const std::int64_t to = i + 1 < frames.size() ? Hundredths(starts[i + 1]) : last;
        for (std::int64_t left = to - from; left > 0; left -= kMaxDelayCs)
            pages.push_back(
                {frames[i], static_cast<int>(std::min<std::int64_t>(left, kMaxDelayCs))});
    }
    return pages;
}

}  // namespace imaging
