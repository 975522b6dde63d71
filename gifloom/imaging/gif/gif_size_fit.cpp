// Writing an animated GIF whose file fits in a number of bytes, at the best quality found.
#include "gifloom/imaging/gif/gif_size_fit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"

namespace imaging {
namespace {

// The ladder of losses. Measured on 13 photos at 640x480, 128 colours gave 1.61 MB at
// 38.2 dB where lossy coding alone gave 1.38 MB at 38.6 dB: fewer colours cost more PSNR for
// their bytes, so the lossy level comes first, and the colours go no lower than 129 until the
// other steps are spent. Not 128: below 129 colours a page's codes are a bit shorter, a step
// of some 10% in the file that no limit in it could come within 3% of.
constexpr int kFewerColours = 129;
constexpr int kFewestColours = 16;
constexpr int kMostLossy = 2000;
constexpr int kMostReuseDistance = 32;
constexpr double kLossyEnd = 0.35, kColoursEnd = 0.6, kReuseEnd = 0.8;

// The strengths tried are the steps of this grid, so that the search's answer is the weakest
// step whose file fits whatever way the search went there: a larger limit can then only give
// the same step or a weaker one. Between neighbouring steps a file changes by well under the
// 3% that a file may land under its limit.
constexpr int kSteps = 128;
// Rendered pages (and their palettes at one number of colours) are kept for the later codings
// while they take at most this many bytes; beyond it each coding renders them again, so that
// a clip needs little more memory than one coding of it (make's own peak is about 90 MB).
constexpr std::uint64_t kRememberedBytes = std::uint64_t{32} << 20;
// The file lands at most this far under its limit where the limit can be reached.
constexpr double kCloseEnough = 0.97;
// The lossy levels tried, from none to a step's own, where a step changes the file by more.
constexpr int kLossyLevels = 32;
// A guess aimed this far under the limit lands below it more often than above.
constexpr double kAimUnder = 0.995;

double Between(double from, double to, double share) {
    return from + (to - from) * std::clamp(share, 0.0, 1.0);
}

int ColoursBetween(int from, int to, double share) {
    if (from <= to) return from;
    return int(std::lround(from * std::pow(double(to) / from, std::clamp(share, 0.0, 1.0))));
}

// The pages of every coding: each page's picture kept as first rendered, so that later
// codings do not render it again, when they are few enough to keep; else rendered again.
class RenderedPages {
public:
    RenderedPages(const std::vector<GifPageSource>& pages, bool remember)
        : pictures_(pages.size()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (!remember) {
                sources_.push_back(pages[i]);
                continue;
            }
            sources_.push_back({[this, render = pages[i].render, i] {
                                    // Only this page's worker of a coding reads or writes its
                                    // slot, and the codings come one after the other.
                                    if (!pictures_[i]) pictures_[i] = render();
                                    return *pictures_[i];
                                },
                                pages[i].delayMs, pages[i].cost});
        }
    }
    const std::vector<GifPageSource>& Sources() const { return sources_; }

private:
    std::vector<std::optional<RgbPicture>> pictures_;
    std::vector<GifPageSource> sources_;
};

// A coding stopped once its file passed the limit: how far it came.
struct PastTheLimit {
    std::uintmax_t bytes;
    std::size_t pagesDone, pages;
};

// One coding of the search, as far as it went.
struct Pass {
    int coding = 0;  // its number, from 1
    int index = 0;   // in its row of qualities
    GifQuality quality;
    bool fits = false;
    std::uintmax_t bytes = 0;  // of the whole file, or (stopped) an estimate from its pages
    double psnr = 0;
};

void Rewind(const FileOut& out) {
    if (::lseek(out.fd, 0, SEEK_SET) != 0 || ::ftruncate(out.fd, 0) != 0)
        throw ImagingError("Cannot write \"" + out.name + "\": " + std::strerror(errno) + ".");
}

// The whole file out holds, read back.
std::vector<std::uint8_t> ReadBack(const FileOut& out, std::uintmax_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(out.fd, data.data() + done, data.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw ImagingError("Cannot read \"" + out.name + "\" back: " +
                               (n < 0 ? std::strerror(errno) : "it is shorter than written") + ".");
        done += std::size_t(n);
    }
    return data;
}

std::uintmax_t WrittenSoFar(const FileOut& out) {
    struct stat status {};
    return ::fstat(out.fd, &status) == 0 ? std::uintmax_t(status.st_size) : 0;
}

}  // namespace

GifQuality QualityAtStrength(const GifQuality& base, double strength) {
    GifQuality quality = base;
    // The lossy level first, finely where it changes the file most: its bytes fall fastest
    // at its lowest levels.
    const int mostLossy = std::max(base.lossy, kMostLossy);
    const double lossyShare = std::clamp(strength / kLossyEnd, 0.0, 1.0);
    quality.lossy = int(std::lround(Between(base.lossy, mostLossy, lossyShare * lossyShare)));
    if (strength <= kLossyEnd) return quality;
    const int fewer = std::min(base.colours, kFewerColours);
    quality.colours =
        ColoursBetween(base.colours, fewer, (strength - kLossyEnd) / (kColoursEnd - kLossyEnd));
    if (strength <= kColoursEnd) return quality;
    const int reuseFrom = std::max(base.reuseDistance, 0);
    const int reuseTo = std::max(reuseFrom, kMostReuseDistance);
    quality.reuseDistance = int(std::lround(
        Between(reuseFrom, reuseTo, (strength - kColoursEnd) / (kReuseEnd - kColoursEnd))));
    if (strength <= kReuseEnd) return quality;
    quality.colours = ColoursBetween(fewer, std::min(fewer, kFewestColours),
                                     (strength - kReuseEnd) / (1 - kReuseEnd));
    return quality;
}

GifFit WriteAnimatedGifWithin(const std::string& path, const std::vector<GifPageSource>& pages,
                              const GifSettings& settings, std::uintmax_t maxBytes) {
    ReplacingFile file(path);
    CheckCreated(file);
    const GifFit fit = WriteAnimatedGifWithin(file.Out(), pages, settings, maxBytes);
    if (fit.fits)
        if (const std::error_code error = file.Commit())
            throw ImagingError("Cannot replace \"" + path + "\": " + error.message() + ".");
    return fit;
}

GifFit WriteAnimatedGifWithin(const FileOut& out, const std::vector<GifPageSource>& pages,
                              const GifSettings& settings, std::uintmax_t maxBytes) {
    const std::uint64_t pixels = std::uint64_t(std::max(settings.canvasWidth, 0)) *
                                 std::uint64_t(std::max(settings.canvasHeight, 0));
    // A picture of 3 bytes a pixel and its palette's index of 1, per page.
    const bool remember = pixels * 4 * pages.size() <= kRememberedBytes;
    const RenderedPages rendered(pages, remember);
    // Palettes at the colours of the last coding: the search changes the colours in few of its
    // steps, and a memo of every count would hold the pages' indices once for each.
    std::optional<GifPaletteMemo> memo;
    int memoColours = 0;
    GifFit fit;
    std::optional<Pass> written;     // the coding that out holds, whole
    std::vector<std::uint8_t> kept;  // with few pages: the bytes of the last coding that fit
    // A page that cannot be rendered is left out of every coding and told once.
    std::set<std::size_t> told;
    std::function<void(std::size_t, const std::string&)> pageFailed;
    if (settings.observer.pageFailed) {
        pageFailed = [&told, tell = settings.observer.pageFailed](std::size_t page,
                                                                  const std::string& reason) {
            if (told.insert(page).second) tell(page, reason);
        };
    }

    // Codes the pages at quality into out; a coding that would pass cap is stopped there.
    const auto code = [&](const GifQuality& quality, int index, std::optional<std::uintmax_t> cap) {
        GifSettings trial = settings;
        trial.quality = quality;
        if (remember && (!memo || memoColours != quality.colours)) {
            memo.emplace();
            memoColours = quality.colours;
        }
        if (remember) trial.memo = &*memo;
        trial.observer.pageFailed = pageFailed;
        if (cap) {
            trial.observer.progress = [&, cap, told = settings.observer.progress](
                                          std::size_t done, std::size_t total) {
                if (told) told(done, total);
                if (const std::uintmax_t now = WrittenSoFar(out); now > *cap)
                    throw PastTheLimit{now, done, total};
            };
        }
        Rewind(out);
        written.reset();
        Pass pass{fit.encodes + 1, index, quality};
        try {
            const GifResult result = WriteAnimatedGif(out, rendered.Sources(), trial);
            pass.bytes = result.bytes;
            pass.psnr = result.psnr;
            pass.fits = result.bytes <= maxBytes;
        } catch (const PastTheLimit& past) {
            // What the whole file would have taken, as its pages so far went on.
            pass.bytes = past.bytes * past.pages / std::max<std::size_t>(past.pagesDone, 1);
            pass.bytes = std::max(pass.bytes, maxBytes + 1);
        }
        ++fit.encodes;
        if (pass.fits) {
            written = pass;
            if (remember) kept = ReadBack(out, pass.bytes);
        }
        if (settings.observer.sizeSearch)
            settings.observer.sizeSearch(fit.encodes, pass.bytes, pass.fits);
        return pass;
    };

    // The first quality of a row, from the weakest loss to the strongest (from the codings of
    // its first, first, and of its last, last, which fits), whose file fits. The answer is the
    // first that fits however the search went, so a larger limit can only give the same quality or
    // an earlier one. Each guess is where the size meets the limit as if it fell exponentially
    // along the row between the nearest codings on either side (an end kept twice weighing half, so
    // that guesses do not creep up on the other), or the middle when two guesses in a row did not
    // halve the span.
    const auto firstThatFits = [&](const std::function<GifQuality(int)>& at, Pass first,
                                   Pass last) {
        Pass over = first;
        if (over.fits) return over;
        Pass best = last;
        const double aim = std::log(kAimUnder * double(maxBytes));
        double high = std::log(double(over.bytes)) - aim, low = std::log(double(best.bytes)) - aim;
        int lastKept = 0;  // 1: over was kept by the last guess, -1: best was
        int slowGuesses = 0;
        while (best.index - over.index > 1) {
            const int span = best.index - over.index;
            int index = over.index + span / 2;
            if (slowGuesses < 2 && high > 0 && low < 0)
                index = over.index + int(std::lround(high / (high - low) * span));
            index = std::clamp(index, over.index + 1, best.index - 1);
            const Pass pass = code(at(index), index, maxBytes);
            const double here = std::log(double(pass.bytes)) - aim;
            if (pass.fits) {
                best = pass;
                low = std::min(here, -1e-9);
                if (lastKept == 1) high /= 2;
                lastKept = 1;
            } else {
                over = pass;
                high = std::max(here, 1e-9);
                if (lastKept == -1) low /= 2;
                lastKept = -1;
            }
            slowGuesses = best.index - over.index > span / 2 ? slowGuesses + 1 : 0;
            if (slowGuesses > 2) slowGuesses = 0;
        }
        return best;
    };

    const auto strengthAt = [&settings](int step) {
        return QualityAtStrength(settings.quality, double(step) / kSteps);
    };
    Pass best = code(strengthAt(0), 0, maxBytes);
    if (!best.fits) {
        const Pass strongest = code(strengthAt(kSteps), kSteps, std::nullopt);
        if (!strongest.fits) {
            Rewind(out);
            fit.bytes = strongest.bytes;
            fit.quality = strongest.quality;
            return fit;
        }
        best = firstThatFits(strengthAt, best, strongest);
    }
    // Some steps of the ladder change the file by more than the 3% it may land under the
    // limit (pixels shown through from the page before, shorter codes below 129, 65, 33
    // and 17 colours): there the lossy level of the step found is lowered as far as the
    // limit lets, from none up to its own. So is the default's, when its file fits far
    // under the limit: the room left buys PSNR.
    if (double(best.bytes) < kCloseEnough * double(maxBytes) && best.quality.lossy > 0) {
        const GifQuality found = best.quality;
        const auto lossyAt = [&found](int level) {
            GifQuality quality = found;
            quality.lossy = int(std::lround(double(found.lossy) * level / kLossyLevels));
            return quality;
        };
        Pass last = best;
        last.index = kLossyLevels;
        best = firstThatFits(lossyAt, code(lossyAt(0), 0, maxBytes), last);
    }
    // out holds the last coding, which may have been one that did not fit: the best one
    // is written again from its bytes, or coded again.
    if (!written || written->coding != best.coding) {
        if (remember) {
            Rewind(out);
            WriteGifFile(out, kept);
        } else {
            const int coding = best.coding;
            best = code(best.quality, best.index, std::nullopt);
            best.coding = coding;
        }
    }
    fit.fits = true;
    fit.bytes = best.bytes;
    fit.psnr = best.psnr;
    fit.quality = best.quality;
    return fit;
}

}  // namespace imaging
