// Writing pages as one animated GIF89a file, quantising pages in parallel.
#include "gifloom/imaging/gif/gif_writer.h"

#include <libimagequant.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/gif/gif_canvas_board.h"
#include "gifloom/imaging/gif/gif_encoder.h"
#include "gifloom/imaging/gif/nearest_colour.h"
#include "gifloom/imaging/gif/ordered_dither.h"
#include "platform/ReplacingFile.h"
#include "platform/worker_count.h"
#include "platform/write_all.h"

namespace imaging {
namespace {

[[noreturn]] void Fail(const std::string& what, std::error_code error) {
    throw ImagingError(what + ": " + error.message() + ".");
}

// Puts file in place; throws, naming the target, when that fails.
void Place(ReplacingFile& file) {
    if (const std::error_code error = file.Commit())
        Fail("Cannot replace \"" + file.Target() + "\"", error);
}

// The pages started but not yet written hold at most about this much (a page at least),
// whatever the number of pages or workers: a page's canvas, its indices, its picture and the
// copy of its canvas kept for the page after it are kPageBytesPerPixel bytes a pixel of the
// canvas.
constexpr std::uint64_t kPagesInFlightBytes = 192u << 20;
constexpr std::uint64_t kPageBytesPerPixel = 13;
// One page more than the workers is started in order, so that a worker that finishes has the
// next page to start while this thread encodes the one before.
constexpr std::size_t kPagesBeyondWorkers = 1;
// A page costing more than this many times the next in order is started ahead of its turn,
// one such page at a time: left to its turn, a big photo near the end is decoded alone while
// the other core has nothing left to do.
constexpr std::uint64_t kCostlierAhead = 2;
// libimagequant's speed, measured on 13 photos at 640x480 (mean PSNR against a Lanczos
// reference): 8 gives 40.2 dB and quantises in a fifth of the time of 7 (40.5 dB); speed 4
// with full dithering, what libvips's own saver does, gives 40.3 dB at three times the time.
constexpr int kQuantiserSpeed = 8;
// From this size on, a page's palette is chosen from a quarter of its pixels.
constexpr std::int64_t kSampledPixels = 256 * 256;
// A page of at most this many colours (a screen, a drawing with smoothed edges) is quantised
// from every pixel and more carefully: its rare colours are its letters' and lines' edges,
// which a sample misses, and the quantiser's fast setting rounds every colour to even values
// before it counts them. Measured on a recorded screen of 692 colours: 56.2 dB for its first
// page sampled, 59.9 from every pixel and 62.4 at this speed.
constexpr std::size_t kFewColours = 4096;
constexpr int kFewColoursSpeed = 4;
constexpr std::size_t kMovedRowWidth = 512;
// A page whose pixels differ from the page before's in at most this share has its palette
// chosen for those pixels alone: the others show what the page before shows, and a
// palette spent on them would only make the still parts shimmer.
constexpr double kMovedShare = 0.5;
// Under lossy coding a pixel within this squared RGB distance of the page before's is still
// (sensor noise, a clip's coding); the coder itself judges every pixel against what shows.
constexpr int kStillNoise = 3 * 6 * 6;
constexpr int kMaxGifSide = 65535;

std::string PageName(std::size_t index) {
    return "page " + std::to_string(index + 1);
}

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::uint16_t DelayHundredths(int delayMs) {
    return static_cast<std::uint16_t>(std::clamp(delayMs / 10, 0, 65535));
}

void CheckPicture(const RgbPicture& picture, std::size_t index, const GifSettings& settings) {
    if (picture.width <= 0 || picture.height <= 0) {
        throw ImagingError("The picture of " + PageName(index) + " has no pixels.");
    }
    if (picture.width > settings.canvasWidth || picture.height > settings.canvasHeight) {
        throw ImagingError("The picture of " + PageName(index) + " (" +
                           Size(picture.width, picture.height) +
                           ") is larger than the animation (" +
                           Size(settings.canvasWidth, settings.canvasHeight) + ").");
    }
    const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.rgb.size() != pixels * 3 ||
        (!picture.alpha.empty() && picture.alpha.size() != pixels)) {
        throw ImagingError("The picture of " + PageName(index) + " is incomplete.");
    }
}

// A pixel of the picture as the page shows it: clear (alpha 0, no colour) when transparency
// is kept and it is less opaque than kClearAlpha, else laid on the background.
liq_color OnCanvas(const std::uint8_t* rgb, std::uint8_t alpha, const GifSettings& settings) {
    if (alpha == 255) return liq_color{rgb[0], rgb[1], rgb[2], 255};
    if (settings.keepTransparency && alpha < kClearAlpha) return liq_color{0, 0, 0, 0};
    const auto mix = [&](int channel) {
        return std::uint8_t(
            (rgb[channel] * alpha + settings.background[channel] * (255 - alpha) + 127) / 255);
    };
    return liq_color{mix(0), mix(1), mix(2), 255};
}

// The page centred on an opaque canvas of the background colour, as RGBA for the
// quantiser. Every page covers the whole logical screen, so no decoder's idea of the
// background colour can show through; only the picture's own clear pixels are clear.
std::vector<liq_color> CentreOnCanvas(const RgbPicture& picture, const GifSettings& settings) {
    const int canvasWidth = settings.canvasWidth;
    const auto [r, g, b] = settings.background;
    std::vector<liq_color> canvas(std::size_t(canvasWidth) * std::size_t(settings.canvasHeight),
                                  liq_color{r, g, b, 255});
    const int left = (canvasWidth - picture.width) / 2;
    const int top = (settings.canvasHeight - picture.height) / 2;
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = std::size_t(y) * picture.width;
        const std::uint8_t* from = picture.rgb.data() + row * 3;
        liq_color* to = canvas.data() + std::size_t(top + y) * canvasWidth + left;
        for (int x = 0; x < picture.width; ++x, from += 3) {
            to[x] = picture.alpha.empty() ? liq_color{from[0], from[1], from[2], 255}
                                          : OnCanvas(from, picture.alpha[row + x], settings);
        }
    }
    return canvas;
}

// Whether pixels take at most limit colours; photos give up within their first rows.
bool ColoursAtMost(const std::vector<liq_color>& pixels, std::size_t limit) {
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t last = 0xFFFFFFFF;
    for (const liq_color& c : pixels) {
        const std::uint32_t colour = (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b;
        if (colour == last) continue;
        last = colour;
        if (seen.insert(colour).second && seen.size() > limit) return false;
    }
    return true;
}

// libimagequant's objects, released on every path.
struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

// A pixel's squared error this many times the mean of the nearest colours' is large, and
// only this share of it is passed on.
constexpr double kLargeError = 2.4;
constexpr float kLargeErrorShare = 0.75f;

// Where the picture lies on the canvas; the rest of the canvas is bars.
struct PictureArea {
    int left, top, width, height;
};

// Floyd and Steinberg's error diffusion in plain RGB, as PSNR measures it: each pixel takes
// the entry nearest to its colour plus the error passed on to it, and passes on level times
// its own error. Rows run from alternate ends, so that no streaks build up in one direction.
// A clear pixel takes the transparent entry later and passes nothing on; only the picture's
// area is diffused, so that the bars keep their exact colour.
void Diffuse(const std::vector<liq_color>& canvas, int width, const PictureArea& area, float level,
             const std::vector<std::uint8_t>& palette, NearestColour& nearest,
             std::vector<std::uint8_t>& indices) {
    const auto squaredError = [&](const std::uint8_t* wanted, std::uint8_t index) {
        const std::uint8_t* entry = &palette[std::size_t(index) * 3];
        float sum = 0;
        for (int ch = 0; ch < 3; ++ch)
            sum += float((wanted[ch] - entry[ch]) * (wanted[ch] - entry[ch]));
        return sum;
    };
    const auto at = [&](int x, int y) {
        return std::size_t(area.top + y) * std::size_t(width) + std::size_t(area.left + x);
    };
    // indices hold each pixel's nearest entry: their mean error is what the palette leaves.
    double sum = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const liq_color c = canvas[at(x, y)];
            const std::uint8_t own[3] = {c.r, c.g, c.b};
            sum += squaredError(own, indices[at(x, y)]);
        }
    }
    const float largeError =
        float(kLargeError * sum / std::max(1.0, double(area.width) * area.height)) + 1;
    // Errors for this row and the next, a pixel of margin at each end.
    std::vector<float> here(std::size_t(area.width + 2) * 3), below(here.size());
    for (int y = 0; y < area.height; ++y) {
        const int step = y % 2 == 0 ? 1 : -1;
        std::fill(below.begin(), below.end(), 0.0f);
        for (int i = 0; i < area.width; ++i) {
            const int x = step > 0 ? i : area.width - 1 - i;
            const liq_color c = canvas[at(x, y)];
            if (c.a == 0) continue;
            const std::uint8_t own[3] = {c.r, c.g, c.b};
            const std::size_t cell = std::size_t(x + 1) * 3;
            std::uint8_t wanted[3];
            for (int ch = 0; ch < 3; ++ch)
                wanted[ch] =
                    std::uint8_t(std::clamp(int(std::lround(own[ch] + here[cell + ch])), 0, 255));
            const std::uint8_t index = nearest.Find(wanted[0], wanted[1], wanted[2]);
            indices[at(x, y)] = index;
            // An error far beyond what the palette leaves on average is passed on only in
            // part, as the quantiser's own remapping does: whole, it spreads as noise where
            // the palette has no colour near.
            const float share =
                level * (squaredError(wanted, index) > largeError ? kLargeErrorShare : 1.0f);
            const std::size_t ahead = cell + std::size_t(3 * step);
            const std::size_t behind = cell - std::size_t(3 * step);
            for (int ch = 0; ch < 3; ++ch) {
                const float error =
                    share * float(wanted[ch] - palette[std::size_t(index) * 3 + ch]);
                here[ahead + ch] += error * (7.0f / 16);
                below[behind + ch] += error * (3.0f / 16);
                below[cell + ch] += error * (5.0f / 16);
                below[ahead + ch] += error * (1.0f / 16);
            }
        }
        std::swap(here, below);
    }
}

// Reduces the canvas to at most 256 colours; barred pages keep their bars' colour exact.
// moved: when given, the palette is chosen for these pixels alone (the page's others show
// what the page before shows), and every pixel then takes its nearest entry.
IndexedPage Quantise(std::vector<liq_color>& canvas, const PictureArea& area, int colours,
                     const GifSettings& settings, std::size_t index,
                     const std::vector<liq_color>* moved) {
    const int width = settings.canvasWidth;
    const int height = settings.canvasHeight;
    const auto failed = [&] {
        return ImagingError("Cannot reduce the colours of " + PageName(index) + ".");
    };

    const bool few = ColoursAtMost(moved ? *moved : canvas, kFewColours);
    LiqPtr<liq_attr> attr(liq_attr_create());
    if (!attr || liq_set_speed(attr.get(), few ? kFewColoursSpeed : kQuantiserSpeed) != LIQ_OK ||
        liq_set_max_colors(attr.get(), colours) != LIQ_OK)
        throw failed();
    // The palette is chosen from every other pixel of every other row of a big page: measured
    // on 13 photos at 640x480, in less than half the time and 0.01 dB below the whole page.
    std::vector<liq_color> sample;
    LiqPtr<liq_image> image;
    if (moved) {
        // Laid out in rows for the quantiser, of many pixels every fourth. The last row is
        // filled with pixels taken evenly from all: cut at the last whole row instead, the
        // pixels lowest on the page went unseen, which for a small subject was half of it.
        const std::size_t step = !few && moved->size() >= std::size_t(kSampledPixels) ? 4 : 1;
        for (std::size_t i = 0; i < moved->size(); i += step) sample.push_back((*moved)[i]);
        const std::size_t rowWidth = std::min(sample.size(), kMovedRowWidth);
        const std::size_t taken = sample.size();
        const std::size_t filled = (rowWidth - taken % rowWidth) % rowWidth;
        for (std::size_t k = 0; k < filled; ++k) sample.push_back(sample[k * taken / filled]);
        image.reset(liq_image_create_rgba(attr.get(), sample.data(), int(rowWidth),
                                          int(sample.size() / rowWidth), 0));
    } else if (!few && std::int64_t{width} * height >= kSampledPixels) {
        for (int y = 0; y + 1 < height; y += 2) {
            const liq_color* row = canvas.data() + std::size_t(y) * std::size_t(width);
            for (int x = (y / 2) % 2; x + 1 < width + (y / 2) % 2; x += 2) sample.push_back(row[x]);
        }
        image.reset(liq_image_create_rgba(attr.get(), sample.data(), width / 2,
                                          int(sample.size()) / (width / 2), 0));
    } else {
        image.reset(liq_image_create_rgba(attr.get(), canvas.data(), width, height, 0));
    }
    if (!image) throw failed();
    // Without a fixed entry the bars would take the nearest of the photo's colours.
    const auto [r, g, b] = settings.background;
    const bool barred = area.width < width || area.height < height;
    if (barred && liq_image_add_fixed_color(image.get(), liq_color{r, g, b, 255}) != LIQ_OK) {
        throw failed();
    }
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) throw failed();
    LiqPtr<liq_result> result(raw);

    IndexedPage page;
    const liq_palette* palette = liq_get_palette(result.get());
    if (!palette || palette->count == 0) throw failed();
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        // The clear pixels' entry: they take the transparent entry of their own.
        if (c.a == 0 && palette->count > 1) continue;
        page.palette.insert(page.palette.end(), {c.r, c.g, c.b});
    }
    // Each pixel takes its nearest entry in plain RGB, as PSNR measures it, without error
    // diffusion unless asked: on photos that lowers PSNR and SSIM and enlarges the file (by
    // 10% at full strength), and with a palette of its own per page no banding shows without
    // it in 256 colours.
    NearestColour nearest(page.palette);
    page.indices.resize(canvas.size());
    for (std::size_t i = 0; i < canvas.size(); ++i)
        page.indices[i] = nearest.Find(canvas[i].r, canvas[i].g, canvas[i].b);
    const float level = std::min(settings.quality.dithering, 1.0f);
    if (level > 0 && settings.quality.orderedDither)
        OrderedDither(canvas, width, {area.left, area.top, area.width, area.height}, level,
                      page.palette, nearest, page.indices);
    else if (level > 0)
        Diffuse(canvas, width, area, level, page.palette, nearest, page.indices);
    return page;
}

// A page of at most colours colours (a drawing, a page taken from another GIF) keeps them
// exactly, with a table no larger than it needs; photos give up within the first rows.
std::optional<IndexedPage> ExactPalette(const std::vector<liq_color>& canvas, int colours) {
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    IndexedPage page;
    page.indices.resize(canvas.size());
    std::uint32_t lastColour = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < canvas.size(); ++i) {
        const liq_color c = canvas[i];
        if (c.a == 0) continue;  // a clear pixel takes the transparent entry later
        const std::uint32_t colour = (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b;
        if (colour != lastColour) {
            auto [found, added] =
                indexOf.try_emplace(colour, static_cast<std::uint8_t>(indexOf.size()));
            if (added && indexOf.size() > std::size_t(colours)) return std::nullopt;
            if (added) page.palette.insert(page.palette.end(), {c.r, c.g, c.b});
            lastColour = colour;
            lastIndex = found->second;
        }
        page.indices[i] = lastIndex;
    }
    return page;
}

// A page of one colour beside its transparent entry (two colours asked for, one of them
// clear), which the quantiser cannot make: the mean of the pixels shown.
IndexedPage MeanColour(const std::vector<liq_color>& canvas) {
    std::array<std::uint64_t, 3> sum{};
    std::uint64_t shown = 0;
    for (const liq_color& c : canvas) {
        if (c.a == 0) continue;
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
        ++shown;
    }
    IndexedPage page;
    for (const std::uint64_t channel : sum)
        page.palette.push_back(std::uint8_t(shown == 0 ? 0 : (channel + shown / 2) / shown));
    page.indices.assign(canvas.size(), 0);
    return page;
}

// A page's picture that could not be made: the one failure a writer may leave a page out for.
struct RenderFailure {
    std::string description;
};

// Whether a shown pixel differs from the page before's by more than noise.
bool Moved(const liq_color& c, const liq_color& before, int noise) {
    const int dr = c.r - before.r, dg = c.g - before.g, db = c.b - before.b;
    return before.a == 0 || dr * dr + dg * dg + db * db > noise;
}

// The pixels that differ from the page before's: what the coder will have to show anew.
// None when the page before is not known or more than share of the pixels moved.
std::optional<std::vector<liq_color>> MovedPixels(const std::vector<liq_color>& canvas,
                                                  const SharedCanvas& before, int noise,
                                                  double share = kMovedShare) {
    if (!before) return std::nullopt;
    std::vector<liq_color> moved;
    const std::size_t most = std::size_t(share * double(canvas.size()));
    for (std::size_t i = 0; i < canvas.size(); ++i) {
        const liq_color c = canvas[i];
        if (c.a == 0) continue;
        if (Moved(c, (*before)[i], noise)) {
            moved.push_back(c);
            if (moved.size() > most) return std::nullopt;
        }
    }
    if (moved.empty()) return std::nullopt;
    return moved;
}

// The mean squared RGB error of the pixels shown (of those that moved, when before is
// given) from their palette colours.
double MeanError(const IndexedPage& page, const std::vector<liq_color>& canvas,
                 const SharedCanvas& before, int noise) {
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < canvas.size(); ++i) {
        const liq_color c = canvas[i];
        if (c.a == 0 || (before && !Moved(c, (*before)[i], noise))) continue;
        const std::uint8_t* entry = &page.palette[std::size_t(page.indices[i]) * 3];
        const int dr = c.r - entry[0], dg = c.g - entry[1], db = c.b - entry[2];
        sum += dr * dr + dg * dg + db * db;
        ++counted;
    }
    return counted == 0 ? 0 : sum / double(counted);
}

// Each pixel's nearest entry of palette.
std::vector<std::uint8_t> NearestIndices(const std::vector<liq_color>& canvas,
                                         const std::vector<std::uint8_t>& palette) {
    NearestColour nearest(palette);
    std::vector<std::uint8_t> indices(canvas.size());
    for (std::size_t i = 0; i < canvas.size(); ++i)
        indices[i] = nearest.Find(canvas[i].r, canvas[i].g, canvas[i].b);
    return indices;
}

// A page's palette and indices, read from the memo or made and kept there. A page that
// moved little from the one before takes a palette for what moved.
IndexedPage ReducePage(std::vector<liq_color>& canvas, const PictureArea& area,
                       const SharedCanvas& before, int exactColours, int quantised,
                       const GifSettings& settings, std::size_t index) {
    // What moved keeps its own colours where they are few; else, under lossy coding, the
    // palette is chosen for what moved beyond noise. The memo's key tells the ways apart.
    enum Way { kWhole, kMovedExactly, kMoved, kMovedBeyondNoise };
    // However many moved: a page of a GIF taken whole may repaint most of the screen in
    // colours of its own, while the screen shows more than a table holds.
    std::optional<std::vector<liq_color>> moved = MovedPixels(canvas, before, 0, 1.0);
    std::optional<IndexedPage> exact;
    Way way = kWhole;
    int noise = 0;
    if (moved && (exact = ExactPalette(*moved, exactColours))) {
        way = kMovedExactly;
    } else if (quantised >= 2 && settings.quality.lossy > 0) {
        noise = kStillNoise;
        moved = MovedPixels(canvas, before, noise);
        way = moved ? kMovedBeyondNoise : kWhole;
    } else if (quantised >= 2 && moved &&
               moved->size() <= std::size_t(kMovedShare * double(canvas.size()))) {
        way = kMoved;
    }
    const SharedCanvas judged = way == kWhole ? nullptr : before;
    const int key = exactColours + int(way) * 1024;
    IndexedPage page;
    if (settings.memo && settings.memo->Find(index, key, page.indices, page.palette)) {
        page.meanError = MeanError(page, canvas, judged, noise);
        page.stillUnderNoise = way == kMovedBeyondNoise;
        return page;
    }
    if (way == kMovedExactly) {
        page.palette = std::move(exact->palette);
        page.indices = NearestIndices(canvas, page.palette);
    } else if (way != kWhole) {
        page = Quantise(canvas, area, quantised, settings, index, &*moved);
    } else {
        exact = ExactPalette(canvas, exactColours);
        page = exact           ? std::move(*exact)
               : quantised < 2 ? MeanColour(canvas)
                               : Quantise(canvas, area, quantised, settings, index, nullptr);
    }
    if (settings.memo) settings.memo->Keep(index, key, page.indices, page.palette);
    page.meanError = MeanError(page, canvas, judged, noise);
    page.stillUnderNoise = way == kMovedBeyondNoise;
    return page;
}

IndexedPage PreparePage(const GifPageSource& source, const GifSettings& settings, std::size_t index,
                        CanvasBoard* board) {
    CanvasPost post(board, index);
    if (!source.render) throw ImagingError("There is no picture for " + PageName(index) + ".");
    std::vector<liq_color> canvas;
    PictureArea area{};
    {
        RgbPicture picture;
        try {
            picture = source.render();
        } catch (const ImagingError& e) {
            throw RenderFailure{e.UserText()};
        }
        CheckPicture(picture, index, settings);
        canvas = CentreOnCanvas(picture, settings);
        area = {(settings.canvasWidth - picture.width) / 2,
                (settings.canvasHeight - picture.height) / 2, picture.width, picture.height};
    }
    const bool hasClear =
        std::any_of(canvas.begin(), canvas.end(), [](const liq_color& c) { return c.a == 0; });
    // Clear pixels need an entry of their own. A quantised page keeps one free too, for the
    // pixels that may show what the page before shows; a page kept in its own colours frees
    // one only when what changed on it takes fewer.
    const int entries = std::clamp(settings.quality.colours, 2, 256);
    const int exactColours = entries - (hasClear ? 1 : 0);
    const int quantised = hasClear ? entries - 1 : std::max(2, entries - 1);
    post.Post(board ? std::make_shared<const std::vector<liq_color>>(canvas) : nullptr);
    const SharedCanvas before = board && index > 0 ? board->Take(index - 1) : nullptr;
    // Before a page with clear pixels the page before is cleared away, and this one shows
    // anew much that did not move: its palette is chosen for the whole page.
    const bool repeats =
        before && std::equal(canvas.begin(), canvas.end(), before->begin(),
                             [](const liq_color& a, const liq_color& b) {
                                 return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                             });
    // A page that repeats the one before shows nothing of its own (the encoder adds its
    // delay to that page), so its palette is not worth choosing.
    IndexedPage page = repeats ? MeanColour(canvas)
                               : ReducePage(canvas, area, hasClear ? nullptr : before, exactColours,
                                            quantised, settings, index);
    page.repeats = repeats;
    if (hasClear) {
        page.hasClear = true;
        page.transparent = int(page.palette.size() / 3);
        page.palette.insert(page.palette.end(), {0, 0, 0});
        for (std::size_t i = 0; i < canvas.size(); ++i)
            if (canvas[i].a == 0) page.indices[i] = std::uint8_t(page.transparent);
    }
    page.canvas = std::move(canvas);
    page.delayCs = DelayHundredths(source.delayMs);
    return page;
}

// How many pages may be in flight at once and how many workers work on them: as many
// workers as the run's count allows, within the pages' memory budget and the page count.
struct PipelineShape {
    std::size_t pagesAhead;
    int workers;
};

PipelineShape ShapeFor(std::size_t pages, const GifSettings& settings) {
    const std::uint64_t pageBytes = kPageBytesPerPixel * std::uint64_t(settings.canvasWidth) *
                                    std::uint64_t(settings.canvasHeight);
    const std::size_t affordable =
        std::max<std::uint64_t>(1, kPagesInFlightBytes / std::max<std::uint64_t>(pageBytes, 1));
    const std::size_t workers =
        std::min({std::size_t(WorkerCount()), affordable, std::max<std::size_t>(pages, 1)});
    return {std::min(affordable, workers + kPagesBeyondWorkers), int(workers)};
}

// Renders and quantises pages on worker threads, a few pages ahead of the one being
// written; Take hands them out strictly in page order. With one worker no thread is
// started: each page is made on the calling thread as it is taken.
class PagePipeline {
public:
    PagePipeline(const std::vector<GifPageSource>& pages, const GifSettings& settings)
        : pages_(pages),
          settings_(settings),
          shape_(ShapeFor(pages.size(), settings)),
          ready_(pages.size()),
          errors_(pages.size()),
          skipped_(pages.size()),
          started_(pages.size(), false),
          byCost_(pages.size()),
          board_(pages.size()) {
        std::iota(byCost_.begin(), byCost_.end(), std::size_t{0});
        std::stable_sort(byCost_.begin(), byCost_.end(), [&](std::size_t a, std::size_t b) {
            return pages[a].cost > pages[b].cost;
        });
        if (shape_.workers <= 1) {
            omp_set_num_threads(1);  // the quantiser too stays on this one core
            return;
        }
        for (int i = 0; i < shape_.workers; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers still finish the file
            }
        }
        if (threads_.empty()) throw ImagingError("Cannot start the work on the pages.");
    }
    ~PagePipeline() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        board_.Stop();
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // Waits for page index (the next one after the last taken) and rethrows its failure;
    // nothing for a page left out, whose reason goes to settings.pageFailed.
    std::optional<IndexedPage> Take(std::size_t index) {
        if (threads_.empty()) {
            started_[index] = true;
            Finish(index, Prepare(index));
        }
        std::unique_lock lock(mutex_);
        // A failure anywhere ends the wait: a page started ahead that failed leaves the pages
        // before it unstarted, and they would never come.
        changed_.wait(lock, [&] {
            return ready_[index].has_value() || errors_[index] || skipped_[index] || failed_;
        });
        if (errors_[index]) std::rethrow_exception(errors_[index]);
        if (!ready_[index] && !skipped_[index])
            std::rethrow_exception(*std::find_if(errors_.begin(), errors_.end(),
                                                 [](const auto& error) { return bool(error); }));
        if (skipped_[index]) {
            const std::string reason = *skipped_[index];
            taken_ = index + 1;
            if (ahead_ == index) ahead_.reset();
            lock.unlock();
            changed_.notify_all();
            settings_.observer.pageFailed(index, reason);
            return std::nullopt;
        }
        IndexedPage page = std::move(*ready_[index]);
        ready_[index].reset();
        taken_ = index + 1;
        if (ahead_ == index) ahead_.reset();
        lock.unlock();
        changed_.notify_all();
        return page;
    }

private:
    // What making a page gave: the page, the reason it was left out, or the failure.
    struct Outcome {
        std::optional<IndexedPage> page;
        std::optional<std::string> skipped;
        std::exception_ptr error;
    };

    // The page a free worker starts now, if any (called with the lock held): the next in
    // order within the pages allowed ahead, or the costliest page still to start when it
    // costs far more than that one. A page started out of order is held until its turn, so
    // only one is at a time: the pages in flight never exceed pagesAhead + 1.
    std::optional<std::size_t> PageToStart() {
        if (!ahead_) {
            while (started_[byCost_[costliest_]]) ++costliest_;
            const std::size_t costliest = byCost_[costliest_];
            const std::uint64_t nextCost = pages_[next_].cost;
            if (nextCost > 0 && pages_[costliest].cost > kCostlierAhead * nextCost)
                return costliest;
        }
        if (next_ < taken_ + shape_.pagesAhead) return next_;
        return std::nullopt;
    }

    Outcome Prepare(std::size_t index) {
        Outcome outcome;
        try {
            outcome.page = PreparePage(pages_[index], settings_, index, &board_);
        } catch (const RenderFailure& failure) {
            if (settings_.observer.pageFailed)
                outcome.skipped = failure.description;
            else
                outcome.error = std::make_exception_ptr(ImagingError(failure.description));
        } catch (const ImagingError&) {
            outcome.error = std::current_exception();
        } catch (const std::bad_alloc&) {
            outcome.error = std::make_exception_ptr(
                ImagingError("Not enough memory for " + PageName(index) + "."));
        } catch (const std::exception& e) {
            outcome.error = std::make_exception_ptr(
                ImagingError("Cannot make " + PageName(index) + ": " + e.what() + "."));
        }
        return outcome;
    }

    void Finish(std::size_t index, Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            if (outcome.skipped) {
                skipped_[index] = std::move(outcome.skipped);
            } else if (outcome.error) {
                errors_[index] = outcome.error;
                failed_ = true;  // the file cannot be finished; start no further pages
                board_.Stop();
            } else {
                ready_[index] = std::move(outcome.page);
            }
        }
        changed_.notify_all();
    }

    void Work() {
        // The quantiser's OpenMP threads stay at one a page: the workers already keep every
        // core busy with a page each, and its sums, split over threads, would make the
        // palette depend on how many there are.
        omp_set_num_threads(1);
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                std::optional<std::size_t> start;
                changed_.wait(lock, [&] {
                    if (stopping_ || failed_ || next_ >= pages_.size()) return true;
                    start = PageToStart();
                    return start.has_value();
                });
                if (!start) return;
                index = *start;
                started_[index] = true;
                if (index != next_) ahead_ = index;
                while (next_ < pages_.size() && started_[next_]) ++next_;
            }
            Finish(index, Prepare(index));
        }
    }

    const std::vector<GifPageSource>& pages_;
    const GifSettings& settings_;
    const PipelineShape shape_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<IndexedPage>> ready_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::optional<std::string>> skipped_;  // why a page was left out
    std::vector<bool> started_;
    std::size_t next_ = 0;              // the first page no worker has started
    std::size_t taken_ = 0;             // pages handed to the encoder
    std::optional<std::size_t> ahead_;  // the page started out of order, until taken
    std::vector<std::size_t> byCost_;   // the pages, costliest first, ties in page order
    std::size_t costliest_ = 0;         // in byCost_: none before it is still to start
    bool failed_ = false;
    bool stopping_ = false;
    CanvasBoard board_;
    std::vector<std::thread> threads_;
};

// The file being written, buffered for the encoder's small writes.
class BufferedOut {
public:
    explicit BufferedOut(const FileOut& out) : out_(out), start_(::lseek(out.fd, 0, SEEK_CUR)) {
        buffer_.reserve(kBufferSize);
    }

    // Writes bytes again at offset from where the file began; none when it cannot be sought.
    ByteRewrite Rewrite() {
        if (start_ < 0) return nullptr;
        return [this](std::size_t offset, const std::vector<std::uint8_t>& bytes) {
            Flush();
            const off_t end = ::lseek(out_.fd, 0, SEEK_CUR);
            std::error_code error;
            if (end < 0 || ::lseek(out_.fd, start_ + off_t(offset), SEEK_SET) < 0)
                error = std::error_code(errno, std::generic_category());
            if (!error) error = WriteAll(out_.fd, bytes.data(), bytes.size());
            if (!error && ::lseek(out_.fd, end, SEEK_SET) < 0)
                error = std::error_code(errno, std::generic_category());
            if (error) Fail("Cannot write \"" + out_.name + "\"", error);
        };
    }

    // Buffers bytes; throws the error of the first write that failed.
    void Append(const std::vector<std::uint8_t>& bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (buffer_.size() >= kBufferSize) Flush();
    }

    // Writes what is still buffered.
    void Flush() {
        const std::error_code error = WriteAll(out_.fd, buffer_.data(), buffer_.size());
        buffer_.clear();
        if (error) Fail("Cannot write \"" + out_.name + "\"", error);
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    FileOut out_;
    off_t start_;
    std::vector<std::uint8_t> buffer_;
};

void CheckSettings(const std::vector<GifPageSource>& pages, const GifSettings& settings) {
    if (pages.empty()) throw ImagingError("There are no pages to save.");
    // What we write must read back.
    if (pages.size() > kMaxGifFrames)
        throw ImagingError("An animation of more than " + std::to_string(kMaxGifFrames) +
                           " pages cannot be saved as GIF.");
    const bool fits = settings.canvasWidth >= 1 && settings.canvasHeight >= 1 &&
                      settings.canvasWidth <= kMaxGifSide && settings.canvasHeight <= kMaxGifSide;
    if (!fits || std::int64_t{settings.canvasWidth} * settings.canvasHeight > kMaxGifPixels) {
        throw ImagingError("An animation of " + Size(settings.canvasWidth, settings.canvasHeight) +
                           " pixels cannot be saved as GIF.");
    }
}

// Codes the pages, in order, into sink; the mean PSNR of the pages.
double EncodePages(const std::vector<GifPageSource>& pages, const GifSettings& settings,
                   ByteSink sink, ByteRewrite rewrite) {
    CheckSettings(pages, settings);
    GifEncoder encoder(std::move(sink), settings, std::move(rewrite));
    PagePipeline pipeline(pages, settings);
    std::size_t written = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::optional<IndexedPage> page = pipeline.Take(i);
        if (page) {
            encoder.Add(*page);
            ++written;
        }
        if (settings.observer.progress) settings.observer.progress(i + 1, pages.size());
    }
    if (written == 0) throw NoPageMade();
    return encoder.Finish();
}

}  // namespace

int PageWorkers(std::size_t pages, const GifSettings& settings) {
    return ShapeFor(pages, settings).workers;
}

bool GifPaletteMemo::Find(std::size_t page, int colours, std::vector<std::uint8_t>& indices,
                          std::vector<std::uint8_t>& palette) const {
    std::lock_guard lock(mutex_);
    const auto found = pages_.find({page, colours});
    if (found == pages_.end()) return false;
    indices = found->second.first;
    palette = found->second.second;
    return true;
}

void GifPaletteMemo::Keep(std::size_t page, int colours, const std::vector<std::uint8_t>& indices,
                          const std::vector<std::uint8_t>& palette) {
    std::lock_guard lock(mutex_);
    pages_[{page, colours}] = {indices, palette};
}

GifResult WriteAnimatedGif(const FileOut& out, const std::vector<GifPageSource>& pages,
                           const GifSettings& settings) {
    CheckSettings(pages, settings);
    BufferedOut file(out);
    GifResult result;
    result.psnr = EncodePages(
        pages, settings,
        [&](const std::vector<std::uint8_t>& bytes) {
            file.Append(bytes);
            result.bytes += bytes.size();
        },
        file.Rewrite());
    file.Flush();
    return result;
}

GifResult WriteAnimatedGif(const std::string& path, const std::vector<GifPageSource>& pages,
                           const GifSettings& settings) {
    CheckSettings(pages, settings);
    ReplacingFile file(path);
    CheckCreated(file);
    const GifResult result = WriteAnimatedGif(file.Out(), pages, settings);
    Place(file);
    return result;
}

EncodedGif EncodeAnimatedGif(const std::vector<GifPageSource>& pages, const GifSettings& settings) {
    EncodedGif gif;
    gif.psnr = EncodePages(
        pages, settings,
        [&](const std::vector<std::uint8_t>& bytes) {
            gif.bytes.insert(gif.bytes.end(), bytes.begin(), bytes.end());
        },
        [&](std::size_t offset, const std::vector<std::uint8_t>& bytes) {
            std::copy(bytes.begin(), bytes.end(), gif.bytes.begin() + std::ptrdiff_t(offset));
        });
    return gif;
}

void WriteGifFile(const FileOut& out, const std::vector<std::uint8_t>& bytes) {
    if (const std::error_code error = WriteAll(out.fd, bytes.data(), bytes.size()))
        Fail("Cannot write \"" + out.name + "\"", error);
}

void CheckCreated(const ReplacingFile& file) {
    if (!file.Created())
        Fail("Cannot write in the folder of \"" + file.Target() + "\"", file.Error());
}

}  // namespace imaging
