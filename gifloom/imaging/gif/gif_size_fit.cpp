// Writing an animated GIF whose file fits in a number of bytes, at the best quality found.
#include "gifloom/imaging/gif/gif_size_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "gifloom/imaging/common/ImagingError.h"

namespace imaging {
namespace {

// The ladder of losses. Measured on 13 photos at 640x480, 128 colours gave 1.61 MB at
// 38.2 dB where lossy coding alone gave 1.38 MB at 38.6 dB: fewer colours cost more PSNR for
// their bytes, so they go no lower than 128 until the other steps are spent.
constexpr int kFewerColours = 128;
constexpr int kFewestColours = 16;
constexpr int kMostLossy = 2000;
constexpr int kMostReuseDistance = 32;
constexpr double kColoursEnd = 0.25, kLossyEnd = 0.6, kReuseEnd = 0.8;

// The search stops at a file this close below the limit, or after this many codings.
constexpr double kCloseEnough = 0.97;
constexpr int kMostEncodes = 6;

double Between(double from, double to, double share) {
    return from + (to - from) * std::clamp(share, 0.0, 1.0);
}

int ColoursBetween(int from, int to, double share) {
    if (from <= to) return from;
    return int(std::lround(from * std::pow(double(to) / from, std::clamp(share, 0.0, 1.0))));
}

// Each page's picture as first rendered, so that later codings do not render it again.
class RenderedPages {
public:
    explicit RenderedPages(const std::vector<GifPageSource>& pages)
        : pages_(pages), pictures_(pages.size()) {}

    // The pages that remember their picture as it is rendered.
    std::vector<GifPageSource> Remembering() {
        std::vector<GifPageSource> sources;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            sources.push_back({[this, i] {
                                   // Only this page's worker writes its slot, once.
                                   pictures_[i] = pages_[i].render();
                                   return *pictures_[i];
                               },
                               pages_[i].delayMs});
        }
        return sources;
    }
    // The pages rendered before; a page that failed then is left out.
    std::vector<GifPageSource> Remembered() const {
        std::vector<GifPageSource> sources;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (!pictures_[i]) continue;
            const RgbPicture* picture = &*pictures_[i];
            sources.push_back({[picture] { return *picture; }, pages_[i].delayMs});
        }
        return sources;
    }

private:
    const std::vector<GifPageSource>& pages_;
    std::vector<std::optional<RgbPicture>> pictures_;
};

struct Try {
    double strength = 0;
    EncodedGif gif;
};

}  // namespace

GifQuality QualityAtStrength(const GifQuality& base, double strength) {
    GifQuality quality = base;
    const int fewer = std::min(base.colours, kFewerColours);
    quality.colours = ColoursBetween(base.colours, fewer, strength / kColoursEnd);
    if (strength <= kColoursEnd) return quality;
    const int mostLossy = std::max(base.lossy, kMostLossy);
    // Squared: the first tenths of lossy coding already keep many pixels as shown, so the
    // size falls fastest at the start of the step.
    const double lossyShare = std::clamp((strength - kColoursEnd) / (kLossyEnd - kColoursEnd), 0.0, 1.0);
    quality.lossy = int(std::lround(Between(base.lossy, mostLossy, lossyShare * lossyShare)));
    if (strength <= kLossyEnd) return quality;
    const int reuseFrom = std::max(base.reuseDistance, 0);
    const int reuseTo = std::max(reuseFrom, kMostReuseDistance);
    quality.reuseDistance = int(
        std::lround(Between(reuseFrom, reuseTo, (strength - kLossyEnd) / (kReuseEnd - kLossyEnd))));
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
    RenderedPages rendered(pages);
    GifPaletteMemo memo;
    GifFit fit;
    std::optional<Try> best;      // the weakest loss that fits so far
    std::optional<Try> smallest;  // the strongest loss tried that does not fit
    std::vector<GifPageSource> again;

    const auto code = [&](double strength) {
        GifSettings trial = settings;
        trial.quality = QualityAtStrength(settings.quality, strength);
        Try attempt{strength, {}};
        if (fit.encodes == 0) {
            attempt.gif = EncodeAnimatedGif(rendered.Remembering(), trial);
            again = rendered.Remembered();
        } else {
            // Pages that failed the first time are already left out and reported; each pass
            // still counts its pages, for the user who waits on it.
            trial.observer.pageFailed = {};
            trial.memo = &memo;
            attempt.gif = EncodeAnimatedGif(again, trial);
        }
        ++fit.encodes;
        const bool fits = attempt.gif.bytes.size() <= maxBytes;
        auto& slot = fits ? best : smallest;
        if (fits ? (!best || strength < best->strength)
                 : (!smallest || strength > smallest->strength))
            slot = std::move(attempt);
        return fits;
    };

    if (!code(0) && code(1)) {
        // Between a strength that is too weak and one that fits: guess where the size meets
        // the limit, as if it fell exponentially with the strength, never too near either end.
        while (fit.encodes < kMostEncodes &&
               best->gif.bytes.size() < kCloseEnough * double(maxBytes)) {
            const double weak = smallest->strength, strong = best->strength;
            const double over = std::log(double(smallest->gif.bytes.size()));
            const double under = std::log(double(best->gif.bytes.size()));
            const double target = std::log(0.99 * double(maxBytes));
            double share = over > under ? (over - target) / (over - under) : 0.5;
            share = std::clamp(share, 0.15, 0.85);
            code(Between(weak, strong, share));
        }
    }

    const Try& chosen = best ? *best : *smallest;
    fit.fits = best.has_value();
    fit.bytes = chosen.gif.bytes.size();
    fit.psnr = chosen.gif.psnr;
    fit.quality = QualityAtStrength(settings.quality, chosen.strength);
    if (fit.fits) WriteGifFile(out, chosen.gif.bytes);
    return fit;
}

}  // namespace imaging
