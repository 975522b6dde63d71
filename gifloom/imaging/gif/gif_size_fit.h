// Writing an animated GIF whose file fits in a number of bytes, at the best quality found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gifloom/imaging/gif/gif_writer.h"

namespace imaging {

struct GifFit {
    bool fits = false;
    std::uintmax_t bytes = 0;  // of the file written; when nothing fits, the smallest reached
    double psnr = 0;           // of the file written, as GifResult gives it
    int encodes = 0;           // how many times the pages were coded
    GifQuality quality;        // of the file written, or of the smallest one tried
};

// Writes pages as WriteAnimatedGif does, in a file of at most maxBytes bytes. settings.quality
// is tried first and, when its file is too big, the least loss that fits along one ladder:
// lossy coding, then fewer colours, then pixels shown through from the page before, then fewer
// colours still, each only as far as needed; the weakest of its 129 steps whose file fits is
// taken, so a larger limit never gives a smaller file. Where one step changes the file by more
// than 3%, the lossy level of the step found is lowered as far as the limit lets. A coding is
// stopped once its file passes the limit. A few pages are rendered once and their palettes
// made once for all codings; more are rendered again by each, so that the search needs little
// more memory than one coding. When even the strongest loss does not fit, nothing is written.
// Throws as WriteAnimatedGif does.
GifFit WriteAnimatedGifWithin(const std::string& path, const std::vector<GifPageSource>& pages,
                              const GifSettings& settings, std::uintmax_t maxBytes);
// The same, into out.fd (left empty when nothing fits); the caller puts the file in place.
GifFit WriteAnimatedGifWithin(const FileOut& out, const std::vector<GifPageSource>& pages,
                              const GifSettings& settings, std::uintmax_t maxBytes);

// The quality at strength 0 (settings' own) to 1 (the strongest loss), for the search above.
GifQuality QualityAtStrength(const GifQuality& base, double strength);

}  // namespace imaging
