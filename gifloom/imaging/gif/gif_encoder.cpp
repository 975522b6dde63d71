// Coding indexed pages into the blocks of an animated GIF89a file, in page order.
#include "gifloom/imaging/gif/gif_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <numeric>
#include <utility>

#include "gifloom/imaging/gif/gif_loop_block.h"
#include "gifloom/imaging/gif/gif_lzw.h"
#include "gifloom/imaging/gif/nearest_colour.h"
#include "platform/worker_count.h"

namespace imaging {

// A page's rectangle in indices of a palette, coded into its blocks.
struct GifEncoder::Image {
    PageRect rect;
    std::vector<std::uint8_t> indices;  // rect.width x rect.height
    // Where a pixel that stays may take the other of its own entry and the transparent one:
    // that entry (else its own index), for the coder to take where it codes shorter.
    std::vector<std::uint8_t> either;
    std::vector<std::uint8_t> composed;  // the indices before they were coded either way
    std::vector<std::uint8_t> palette;   // RGB; the global table's when global
    int transparent = -1;
    bool global = false;
    bool keptTransparent = true;  // global: the table's entry for it is still kept so
    bool disposed = false;
    std::vector<std::uint8_t> bytes;  // its blocks, once coded
};

namespace {

constexpr int kMaxDelayCs = 65535;
// What may stay as shown: kStays as near as the page's own colour, within the tolerance.
constexpr std::uint8_t kChanged = 0, kStays = 1, kStaysBetter = 2;
constexpr std::uint8_t kNoneThrough = 3;
// Where most of a page is still beneath noise, what stays is the still scene and the error it
// keeps is mostly the noise's own: its pixels stay within this many times the tolerance.
// Measured on a still camera (sensor noise of about five levels, H.264): 0.79x the bytes for
// 0.35 dB of PSNR, where the same loss spent on the LZW coding gave 0.95x for 0.12 dB; on a
// pan, where pixels stay only by chance, it gave 0.99x for 0.12 dB.
constexpr double kStillUnderNoiseStays = 5.0 / 3;
constexpr double kWorthASecondCoding = 0.05;  // a Compose that leaves only clear pixels through
// The delay's place in a page's blocks: behind 21 F9 04 and the packed byte.
constexpr std::size_t kDelayAt = 4;
// A page's trial codings are at most four (two rectangles, each in its own table and the
// global one): more threads than that would only split its passes finer.
constexpr int kCodingThreads = 4;
// The global table's place in the file: behind the signature and the screen descriptor.
constexpr std::size_t kGlobalTableAt = 13;

void PutWord(std::vector<std::uint8_t>& out, int value) {
    out.push_back(std::uint8_t(value & 0xFF));
    out.push_back(std::uint8_t((value >> 8) & 0xFF));
}

// The smallest colour table that holds entries: its size field N (2^(N+1) entries).
int TableSizeField(std::size_t entries) {
    int field = 0;
    while ((std::size_t{2} << field) < entries) ++field;
    return field;
}

void PutTable(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& palette) {
    out.insert(out.end(), palette.begin(), palette.end());
    const std::size_t entries = std::size_t{2} << TableSizeField(palette.size() / 3);
    out.resize(out.size() + (entries * 3 - palette.size()), 0);
}

std::uint32_t Rgb(const std::uint8_t* c) {
    return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
}

std::uint32_t Rgb(const liq_color& c) {
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

int SquaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

int SquaredDistance(const liq_color& a, const std::uint8_t* b) {
    const int dr = a.r - b[0], dg = a.g - b[1], db = a.b - b[2];
    return dr * dr + dg * dg + db * db;
}

// For each palette entry, the other entries within distance, nearest first.
CloseIndices CloseEntries(const std::vector<std::uint8_t>& palette, int transparent, int distance) {
    const int entries = int(palette.size() / 3);
    const int limit = distance * distance;
    CloseIndices close(palette.size() / 3);
    std::vector<std::pair<int, std::uint8_t>> found;
    for (int a = 0; a < entries; ++a) {
        if (a == transparent) continue;
        found.clear();
        for (int b = 0; b < entries; ++b) {
            if (b == a || b == transparent) continue;
            const int d =
                SquaredDistance(&palette[std::size_t(a) * 3], &palette[std::size_t(b) * 3]);
            if (d <= limit) found.emplace_back(d, std::uint8_t(b));
        }
        std::sort(found.begin(), found.end());
        for (const auto& [d, b] : found) close[std::size_t(a)].push_back(b);
    }
    return close;
}

double PagePsnr(double squaredErrors, std::size_t samples) {
    if (squaredErrors == 0) return 100;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squaredErrors);
}

PageRect Union(const PageRect& a, const PageRect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return {left, top, std::max(a.left + a.width, b.left + b.width) - left,
            std::max(a.top + a.height, b.top + b.height) - top};
}

// The bounds of the pixels marked, grown pixel by pixel.
class Bounds {
public:
    void Add(int x, int y) {
        left_ = std::min(left_, x), right_ = std::max(right_, x);
        top_ = std::min(top_, y), bottom_ = std::max(bottom_, y);
    }
    PageRect Rect() const {
        if (right_ < left_) return {};
        return {left_, top_, right_ - left_ + 1, bottom_ - top_ + 1};
    }

private:
    int left_ = 1 << 30, top_ = 1 << 30, right_ = -1, bottom_ = -1;
};

// Pixels where the next page shows nothing and this page something: this page must clear
// them away once shown.
PageRect ToClear(const IndexedPage& page, const std::vector<liq_color>& next, int width) {
    Bounds bounds;
    for (std::size_t i = 0; i < next.size(); ++i)
        if (next[i].a == 0 && page.canvas[i].a != 0) bounds.Add(int(i % width), int(i / width));
    return bounds.Rect();
}

// Gives the image a transparent entry that no pixel takes, in a table of maxEntries
// already: the least used entry, whose pixels take their nearest other entry.
void FreeAnEntry(GifEncoder::Image& image) {
    const std::size_t entries = image.palette.size() / 3;
    std::array<std::size_t, 256> uses{};
    for (const std::uint8_t index : image.indices) ++uses[index];
    const std::size_t freed = std::size_t(
        std::min_element(uses.begin(), uses.begin() + std::ptrdiff_t(entries)) - uses.begin());
    std::size_t nearest = freed == 0 ? 1 : 0;
    for (std::size_t e = 0; e < entries; ++e) {
        if (e != freed && SquaredDistance(&image.palette[e * 3], &image.palette[freed * 3]) <
                              SquaredDistance(&image.palette[nearest * 3], &image.palette[freed * 3]))
            nearest = e;
    }
    for (std::uint8_t& index : image.indices)
        if (index == freed) index = std::uint8_t(nearest);
    image.transparent = int(freed);
}

// The page's rectangle with the pixels marked in keep at least through (and the clear ones)
// transparent, the others in their own colours, in a table of only the entries taken. None
// when the transparent entry finds no room among maxEntries and nothing requires it.
std::optional<GifEncoder::Image> Compose(const IndexedPage& page, const PageRect& rect, int width,
                                         const std::vector<std::uint8_t>& keep,
                                         std::uint8_t through, bool disposed,
                                         std::size_t maxEntries, bool eitherWay) {
    GifEncoder::Image image;
    image.rect = rect;
    image.disposed = disposed;
    // Each pixel's own entry, or kThrough; then all of them through one table.
    constexpr std::uint16_t kThrough = 256;
    std::array<bool, 257> used{};
    std::vector<std::uint16_t> drafted(std::size_t(rect.width) * std::size_t(rect.height));
    // A pixel that stays no nearer than its own colour may show either (kStays); only looked
    // for where the page is coded either way.
    std::vector<std::uint16_t> other(eitherWay ? drafted.size() : 0);
    std::size_t k = 0;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width);
        for (std::size_t i = row + std::size_t(rect.left); i < row + std::size_t(rect.left + rect.width);
             ++i, ++k) {
            const bool goesThrough = page.canvas[i].a == 0 || keep[i] >= through;
            drafted[k] = goesThrough ? kThrough : page.indices[i];
            if (eitherWay)
                other[k] = page.canvas[i].a == 0 || keep[i] != kStays ? drafted[k]
                           : goesThrough                              ? page.indices[i]
                                                                      : kThrough;
            used[drafted[k]] = true;
        }
    }
    bool anyClear = false;
    if (used[kThrough])
        for (int y = rect.top; y < rect.top + rect.height && !anyClear; ++y)
            for (int x = rect.left; x < rect.left + rect.width && !anyClear; ++x)
                anyClear = page.canvas[std::size_t(y) * std::size_t(width) + std::size_t(x)].a == 0;
    std::array<std::uint8_t, 257> newIndex{};
    for (std::size_t entry = 0; entry < page.palette.size() / 3; ++entry) {
        if (!used[entry]) continue;
        newIndex[entry] = std::uint8_t(image.palette.size() / 3);
        image.palette.insert(image.palette.end(), &page.palette[entry * 3],
                             &page.palette[entry * 3] + 3);
    }
    const bool required = anyClear || disposed;
    if (used[kThrough] || required) {
        const std::size_t entries = image.palette.size() / 3;
        if (entries < maxEntries || entries == 0) {
            image.transparent = int(entries);
            image.palette.insert(image.palette.end(), {0, 0, 0});
        } else if (!required) {
            return std::nullopt;
        }
    }
    const bool freeAnEntry = image.transparent < 0 && required;
    newIndex[kThrough] = std::uint8_t(std::max(image.transparent, 0));
    image.indices.resize(drafted.size());
    for (std::size_t d = 0; d < drafted.size(); ++d) image.indices[d] = newIndex[drafted[d]];
    // Only entries the table holds: the transparent one, or an own entry another pixel takes.
    if (eitherWay) image.either = image.indices;
    for (std::size_t d = 0; d < other.size() && !freeAnEntry; ++d)
        if (other[d] != drafted[d] && used[other[d]] &&
            (other[d] != kThrough || image.transparent >= 0))
            image.either[d] = newIndex[other[d]];
    if (freeAnEntry) {
        // A full table: the entry freed costs some pixels their exact colour, but a
        // page after it that shows nothing somewhere is shown right.
        FreeAnEntry(image);
        image.either.clear();
        for (std::size_t d = 0; d < drafted.size(); ++d)
            if (drafted[d] == kThrough) image.indices[d] = std::uint8_t(image.transparent);
    }
    return image;
}

void PutControl(std::vector<std::uint8_t>& out, int transparent, bool disposed,
                std::uint16_t delayCs) {
    out.insert(out.end(), {0x21, 0xF9, 0x04});
    // Disposal: 1 keeps the page to show through the next, 2 clears it away.
    out.push_back(std::uint8_t(((disposed ? 2 : 1) << 2) | (transparent >= 0 ? 1 : 0)));
    PutWord(out, delayCs);
    out.push_back(std::uint8_t(transparent >= 0 ? transparent : 0));
    out.push_back(0);
}

void PutDescriptor(std::vector<std::uint8_t>& out, const PageRect& rect,
                   const std::vector<std::uint8_t>* localTable) {
    out.push_back(0x2C);
    PutWord(out, rect.left);
    PutWord(out, rect.top);
    PutWord(out, rect.width);
    PutWord(out, rect.height);
    if (!localTable) {
        out.push_back(0);
    } else {
        out.push_back(std::uint8_t(0x80 | TableSizeField(localTable->size() / 3)));
        PutTable(out, *localTable);
    }
}

std::vector<liq_color> PixelsIn(const std::vector<liq_color>& canvas, const PageRect& rect,
                                int width) {
    std::vector<liq_color> pixels;
    pixels.reserve(std::size_t(rect.width) * std::size_t(rect.height));
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const auto row = canvas.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width));
        pixels.insert(pixels.end(), row + rect.left, row + rect.left + rect.width);
    }
    return pixels;
}

}  // namespace

GifEncoder::GifEncoder(ByteSink sink, const GifSettings& settings, ByteRewrite rewrite)
    : sink_(std::move(sink)),
      rewrite_(std::move(rewrite)),
      settings_(settings),
      shown_(std::size_t(settings.canvasWidth) * std::size_t(settings.canvasHeight) * 3, 0),
      clear_(std::size_t(settings.canvasWidth) * std::size_t(settings.canvasHeight), 1),
      helpers_(std::min(WorkerCount(), kCodingThreads)) {}

void GifEncoder::InBands(const std::function<void(int top, int bottom, std::size_t band)>& pass) {
    const int height = settings_.canvasHeight;
    const std::size_t bands = std::size_t(std::min(helpers_.Threads(), height));
    helpers_.Run(bands, [&](std::size_t band) {
        pass(int(std::size_t(height) * band / bands), int(std::size_t(height) * (band + 1) / bands),
             band);
    });
}

void GifEncoder::Add(IndexedPage& page) {
    // A page is coded once the next is known: where the next shows nothing, it clears
    // itself away after it is shown.
    if (held_)
        Code(*held_, page.hasClear ? &page.canvas : nullptr);
    else if (page.hasClear && settings_.loopCount)
        first_ = page.canvas;
    held_ = std::move(page);
}

double GifEncoder::Finish() {
    // A repeating animation starts again at its first page, shown on nothing.
    if (held_) Code(*held_, first_.empty() ? nullptr : &first_);
    held_.reset();
    FlushPending();
    sink_(std::vector<std::uint8_t>{0x3B});
    if (globalGrew_) {
        std::vector<std::uint8_t> table;
        PutTable(table, globalPalette_);
        rewrite_(kGlobalTableAt, table);
    }
    return pages_ == 0 ? 0 : psnrSum_ / double(pages_);
}

// A page to be shown in its own colours also mends what the pages before could not show
// exactly (the first page of a reversed GIF, quantised from more colours than a table holds):
// every pixel that does not show its own colour now takes it, where the colours of all such
// pixels fit in the page's table beside the transparent entry, so that a loss ends with the
// first page that can end it. Where they do not fit, a page that kept what moved in its own
// colours gives the commonest of them the entries, and the others their nearest; a quantised
// page stays as its palette has it.
void GifEncoder::ShowOwnColours(IndexedPage& page, std::size_t maxEntries) {
    const int width = settings_.canvasWidth;
    const auto own = [&](std::size_t i) { return &page.palette[std::size_t(page.indices[i]) * 3]; };
    const auto wrong = [&](std::size_t i) {
        const liq_color c = page.canvas[i];
        return c.a != 0 && (clear_[i] || SquaredDistance(c, &shown_[i * 3]) != 0);
    };
    const auto ownColour = [&](std::size_t i) {
        return SquaredDistance(page.canvas[i], own(i)) == 0;
    };
    std::vector<Bounds> bands(std::size_t(helpers_.Threads()));
    std::vector<char> mends(bands.size(), 0);
    InBands([&](int top, int bottom, std::size_t band) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (!wrong(i)) continue;
                bands[band].Add(x, y);
                mends[band] = mends[band] || !ownColour(i);
            }
    });
    PageRect rect;
    for (const Bounds& band : bands) rect = Union(rect, band.Rect());
    bool mend = std::find(mends.begin(), mends.end(), 1) != mends.end();
    // Pixels that show right inside the rectangle go through the transparent entry unless
    // their colour is in the table; a full table has no room for it.
    const auto rightOutsideTable = [&](auto inTable) {
        for (int y = rect.top; y < rect.top + rect.height; ++y)
            for (int x = rect.left; x < rect.left + rect.width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (page.canvas[i].a != 0 && !wrong(i) && !inTable(i)) return true;
            }
        return false;
    };
    if (!mend && !page.hasClear && page.palette.size() / 3 >= maxEntries)
        mend = rightOutsideTable(ownColour);
    if (!mend) return;

    // The colours of the pixels to mend, in the order first met, and how many take each.
    std::unordered_map<std::uint32_t, std::uint32_t> order;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> colours;  // colour, uses
    // A page that repeats the one before has no colours of its own chosen (the writer
    // leaves it unreduced): it mends only what fits whole, as a quantised page does.
    const bool keptOwn = page.meanError == 0 && !page.repeats;
    for (std::size_t i = 0; i < page.canvas.size(); ++i) {
        if (!wrong(i)) continue;
        const std::uint32_t rgb = Rgb(page.canvas[i]);
        const auto [found, added] = order.try_emplace(rgb, std::uint32_t(colours.size()));
        if (added) {
            colours.emplace_back(rgb, 0);
            if (!keptOwn && colours.size() > maxEntries) return;
        }
        ++colours[found->second].second;
    }
    std::size_t limit = maxEntries - 1;  // the transparent entry's room
    if (!page.hasClear && colours.size() == maxEntries &&
        !rightOutsideTable([&](std::size_t i) { return order.count(Rgb(page.canvas[i])) != 0; }))
        limit = maxEntries;
    if (colours.size() > limit) {
        if (!keptOwn) return;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> commonest = colours;
        std::stable_sort(commonest.begin(), commonest.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        commonest.resize(limit);
        std::unordered_set<std::uint32_t> kept;
        for (const auto& [rgb, uses] : commonest) kept.insert(rgb);
        std::erase_if(colours, [&](const auto& entry) { return !kept.count(entry.first); });
    }
    order.clear();
    std::vector<std::uint8_t> palette;
    for (const auto& [rgb, uses] : colours) {
        order.emplace(rgb, std::uint32_t(palette.size() / 3));
        palette.insert(palette.end(),
                       {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)});
    }
    NearestColour nearest(palette);
    const int transparent = page.hasClear ? int(palette.size() / 3) : -1;
    for (std::size_t i = 0; i < page.canvas.size(); ++i) {
        const liq_color c = page.canvas[i];
        if (c.a == 0) {
            page.indices[i] = std::uint8_t(transparent);
            continue;
        }
        const auto found = order.find(Rgb(c));
        // A pixel shown right whose colour the table lacks stays as shown: any entry farther
        // from it than what shows does.
        page.indices[i] = found != order.end() ? std::uint8_t(found->second)
                          : wrong(i)           ? nearest.Find(c.r, c.g, c.b)
                                               : 0;
    }
    if (page.hasClear) palette.insert(palette.end(), {0, 0, 0});
    page.palette = std::move(palette);
    page.transparent = transparent;
    page.repeats = false;
    page.meanError = 0;  // a quantised page gets here only when it fits whole
}

// Marks in keep the pixels that may stay as a decoder shows them: clear ones (nothing shows
// there already: the page before cleared it), and shown ones within tolerance of the page's
// own pixel beyond what its own palette colour leaves; kStaysBetter where what shows is
// nearer than that colour, or the page repeats the one before, whose pixels were judged
// already. The bounds of the others.
PageRect GifEncoder::ChangedRect(const IndexedPage& page, int tolerance,
                                 std::vector<std::uint8_t>& keep) {
    const std::size_t width = std::size_t(settings_.canvasWidth);
    keep.resize(page.canvas.size());
    std::vector<Bounds> bands(std::size_t(helpers_.Threads()));
    InBands([&](int top, int bottom, std::size_t band) {
        Bounds& bounds = bands[band];
        for (int y = top; y < bottom; ++y) {
            for (std::size_t x = 0, i = std::size_t(y) * width; x < width; ++x, ++i) {
                const liq_color c = page.canvas[i];
                std::uint8_t stays = c.a == 0 ? kStaysBetter : kChanged;
                if (!stays && !clear_[i]) {
                    const int own =
                        SquaredDistance(c, &page.palette[std::size_t(page.indices[i]) * 3]);
                    const int shown = SquaredDistance(c, &shown_[i * 3]);
                    stays = page.repeats || shown < own ? kStaysBetter
                            : shown <= own + tolerance  ? kStays
                                                        : kChanged;
                }
                keep[i] = stays;
                if (!stays) bounds.Add(int(x), y);
            }
        }
    });
    PageRect rect;
    for (const Bounds& band : bands) rect = Union(rect, band.Rect());
    return rect;
}

void GifEncoder::Code(IndexedPage& page, const std::vector<liq_color>* next) {
    const int width = settings_.canvasWidth;
    const std::size_t maxEntries = std::size_t(std::clamp(settings_.quality.colours, 2, 256));
    // In proportion to the page's own error: the same share of every page's PSNR, and a
    // noisy page, where a little more error hides best, gives the most bytes. To stay shown,
    // a quantised page's error counts as at least a photo's, so that what a clip's coding
    // or sensor noise changes by a level or two stays; a page kept in its own colours loses
    // only what lossyFloor asks for.
    const auto share = [&](double error) {
        if (settings_.quality.lossy <= 0) return 0;
        return int(settings_.quality.lossy / 100.0 *
                       std::max(error, double(settings_.quality.lossyFloor)) +
                   0.5);
    };
    const int addedError = share(page.meanError);
    // A page still beneath noise is no page kept in its own colours, however exactly what
    // moved on it fits its palette: its still parts differ by noise.
    const double floored = std::max(page.meanError, double(kAskedLossyFloor));
    const int stayError = page.stillUnderNoise ? int(kStillUnderNoiseStays * share(floored))
                                               : share(page.meanError == 0 ? 0 : floored);
    const int reuse = std::max(settings_.quality.reuseDistance, 0);
    if (stayError == 0 && reuse == 0) ShowOwnColours(page, maxEntries);
    std::vector<std::uint8_t> keep;
    PageRect rect = ChangedRect(page, stayError + reuse * reuse, keep);
    const PageRect toClear = next ? ToClear(page, *next, width) : PageRect{};
    const bool disposed = !toClear.Empty();
    rect = Union(rect, toClear);
    if (pages_ == 0) rect = {0, 0, width, settings_.canvasHeight};
    if (rect.Empty()) {
        // Shows what the page before shows: that page is shown the longer.
        AddDelay(page.delayCs);
        psnrSum_ += ShownPsnr(page);
        ++pages_;
        return;
    }
    // Where the page is to show exactly what is asked, a pixel that stays may take its own
    // entry or the transparent one, whichever continues the code; the coder's greedy choice
    // can cost bytes, so the chosen image is coded the plain way too.
    eitherWay_ = stayError == 0 && reuse == 0;
    std::vector<Image> tries = CodedTries(page, rect, keep, disposed, addedError);
    Image& chosen = *std::min_element(
        tries.begin(), tries.end(),
        [](const Image& a, const Image& b) { return a.bytes.size() < b.bytes.size(); });
    if (!chosen.composed.empty()) {
        Image plain = chosen;
        plain.indices = std::move(plain.composed);
        plain.either.clear();
        plain.bytes.clear();
        CodeImage(plain, page, addedError);
        if (plain.bytes.size() <= chosen.bytes.size()) chosen = std::move(plain);
    }
    if (chosen.global && chosen.palette != globalPalette_) {
        // Colours taken into the global table's free entries serve the pages after it too;
        // an entry taken for the transparent one alone stays so.
        const std::size_t had = globalPalette_.size() / 3;
        for (std::size_t e = 0; e < chosen.palette.size() / 3; ++e) {
            if (int(e) == chosen.transparent) continue;
            if (e >= had || (int(e) == globalTransparent_ && !chosen.keptTransparent))
                globalIndex_.try_emplace(Rgb(&chosen.palette[e * 3]), std::uint8_t(e));
        }
        if (!chosen.keptTransparent) globalTransparent_ = -1;
        if (chosen.transparent >= int(had)) globalTransparent_ = chosen.transparent;
        globalPalette_ = chosen.palette;
        globalGrew_ = true;
    }
    FlushPending();
    pending_ = std::move(chosen.bytes);
    pendingDisposed_ = disposed;
    Show(chosen);
    psnrSum_ += ShownPsnr(page);
    if (disposed) {
        for (int y = rect.top; y < rect.top + rect.height; ++y)
            std::fill_n(clear_.begin() + std::ptrdiff_t(std::size_t(y) * width + rect.left),
                        rect.width, 1);
    }
    ++pages_;
}

// The rectangle with what stays shown through, and with only what shows nearer than the
// page's own colour through, each in its own table and, where it holds their colours, the
// global one: the shortest code wins. They are composed and coded at once.
std::vector<GifEncoder::Image> GifEncoder::CodedTries(const IndexedPage& page, const PageRect& rect,
                                                      const std::vector<std::uint8_t>& keep,
                                                      bool disposed, int addedError) {
    const int width = settings_.canvasWidth;
    const std::size_t maxEntries = std::size_t(std::clamp(settings_.quality.colours, 2, 256));
    // The two differ only where a pixel stays no nearer than the page's own colour, and by
    // little where such pixels are few (a pan, a photo's noise): the second coding is tried
    // only where they make up a share of the rectangle.
    std::size_t stays = 0;
    for (int y = rect.top; y < rect.top + rect.height && pages_ > 0; ++y) {
        const auto row = keep.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width));
        stays += std::size_t(std::count(row + rect.left, row + rect.left + rect.width, kStays));
    }
    const bool second =
        double(stays) >= kWorthASecondCoding * double(rect.width) * double(rect.height);
    const std::array<std::uint8_t, 2> through = {kStays, kStaysBetter};
    const bool ownTransparent = disposed || page.hasClear;
    std::array<std::optional<Image>, 2> local, global;
    helpers_.Run(second ? 2 : 1, [&](std::size_t t) {
        local[t] = Compose(page, rect, width, keep, through[t], disposed, maxEntries, eitherWay_);
        if (local[t] && pages_ > 0) global[t] = MapToGlobal(*local[t], ownTransparent);
    });
    std::vector<Image> tries;
    for (std::optional<Image>& image : local)
        if (image) tries.push_back(std::move(*image));
    // A full table and pixels that only the transparent entry can show as they are: every
    // pixel in its own colour, which always fits.
    if (tries.empty()) {
        tries.push_back(
            *Compose(page, rect, width, keep, kNoneThrough, disposed, maxEntries, eitherWay_));
        if (pages_ > 0) global[0] = MapToGlobal(tries.back(), ownTransparent);
    }
    if (pages_ == 0) {
        // A later page takes the global table where it holds (or its free entries can take)
        // that page's colours. A free entry is kept for the transparent one while the table
        // does not grow for it: Pillow shows a page with clear pixels right only when the first
        // page has a transparent entry and theirs agree. It goes to a colour once the table
        // is full.
        Image& first = tries.front();
        const std::size_t entries = first.palette.size() / 3;
        if (first.transparent < 0 && entries < maxEntries &&
            TableSizeField(entries + 1) == TableSizeField(entries)) {
            first.transparent = int(entries);
            first.palette.insert(first.palette.end(), {0, 0, 0});
        }
        Start(first.palette, first.transparent);
        first.global = true;
    }
    for (std::optional<Image>& image : global)
        if (image) tries.push_back(std::move(*image));
    helpers_.Run(tries.size(), [&](std::size_t t) { CodeImage(tries[t], page, addedError); });
    return tries;
}

// The image in the global table's entries, when it holds each of its colours or, where the
// table can be written again, its free entries take those it lacks. Its transparent entry is
// any entry its pixels do not take, so that no entry of the table is spent on it alone;
// but where the page is cleared away or shows nothing somewhere it is the one entry kept for
// that: Pillow composes such pages right only when their transparent entries agree.
std::optional<GifEncoder::Image> GifEncoder::MapToGlobal(const Image& image,
                                                         bool ownTransparent) const {
    std::vector<std::uint8_t> palette = globalPalette_;
    const auto take = [&](const std::uint8_t* colour) {
        palette.insert(palette.end(), colour, colour + 3);
        return std::uint8_t(palette.size() / 3 - 1);
    };
    std::unordered_map<std::uint32_t, std::uint8_t> taken;  // colours the table lacked
    std::array<std::uint8_t, 256> to{};
    std::array<bool, 256> used{};
    int kept = globalTransparent_;  // the entry kept for the transparent one, if still
    for (std::size_t e = 0; e < image.palette.size() / 3; ++e) {
        if (int(e) == image.transparent) continue;
        const std::uint32_t rgb = Rgb(&image.palette[e * 3]);
        if (const auto found = globalIndex_.find(rgb); found != globalIndex_.end()) {
            to[e] = found->second;
        } else if (const auto again = taken.find(rgb); again != taken.end()) {
            to[e] = again->second;
        } else if (!rewrite_) {
            return std::nullopt;
        } else if (palette.size() / 3 < globalCapacity_) {
            to[e] = taken[rgb] = take(&image.palette[e * 3]);
        } else if (kept >= 0 && !ownTransparent) {
            std::copy_n(&image.palette[e * 3], 3, &palette[std::size_t(kept) * 3]);
            to[e] = taken[rgb] = std::uint8_t(kept);
            kept = -1;
        } else {
            return std::nullopt;
        }
        used[to[e]] = true;
    }
    int transparent = -1;
    if (image.transparent >= 0) {
        transparent = kept;
        for (std::size_t e = 0; transparent < 0 && !ownTransparent && e < palette.size() / 3; ++e)
            if (!used[e]) transparent = int(e);
        if (transparent < 0) {
            if (!rewrite_ || palette.size() / 3 >= globalCapacity_) return std::nullopt;
            static constexpr std::uint8_t kNone[3] = {0, 0, 0};
            transparent = take(kNone);
        }
        to[std::size_t(image.transparent)] = std::uint8_t(transparent);
    }
    Image global = image;
    for (std::uint8_t& index : global.indices) index = to[index];
    for (std::uint8_t& index : global.either) index = to[index];
    global.palette = std::move(palette);
    global.transparent = transparent;
    global.global = true;
    global.keptTransparent = kept >= 0;
    return global;
}

// Codes the image's blocks into image.bytes; lossy coding may change its indices.
void GifEncoder::CodeImage(Image& image, const IndexedPage& page, int addedError) const {
    std::vector<std::uint8_t>& out = image.bytes;
    PutControl(out, image.transparent, image.disposed, page.delayCs);
    PutDescriptor(out, image.rect, image.global ? nullptr : &image.palette);
    const int bitsPerIndex = std::max(2, TableSizeField(image.palette.size() / 3) + 1);
    CloseIndices close;
    LossyLzw lossy;
    std::vector<liq_color> pixels;
    if (addedError > 0) {
        // Stand-ins are looked for among the colours near the index's own; farther ones
        // would seldom pass the error test.
        const int reach = 2 * int(std::ceil(std::sqrt(addedError)));
        close = CloseEntries(image.palette, image.transparent, reach);
        pixels = PixelsIn(page.canvas, image.rect, settings_.canvasWidth);
        lossy = LossyLzw{&close, image.palette.data(),
                         reinterpret_cast<const std::uint8_t*>(pixels.data()), addedError};
    }
    const bool eitherWay = eitherWay_ && image.either.size() == image.indices.size() &&
                           image.either != image.indices;
    if (eitherWay) image.composed = image.indices;
    AppendLzwImage(image.indices, bitsPerIndex, addedError > 0 ? &lossy : nullptr, out,
                   eitherWay ? image.either.data() : nullptr);
}

void GifEncoder::Start(const std::vector<std::uint8_t>& palette, int transparent) {
    globalPalette_ = palette;
    globalTransparent_ = transparent;
    globalCapacity_ = std::size_t{2} << TableSizeField(palette.size() / 3);
    for (std::size_t e = 0; e < palette.size() / 3; ++e)
        if (int(e) != transparent) globalIndex_.try_emplace(Rgb(&palette[e * 3]), std::uint8_t(e));
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, settings_.canvasWidth);
    PutWord(out, settings_.canvasHeight);
    // Global table, 8 bits of colour resolution, unsorted.
    out.push_back(std::uint8_t(0x80 | 0x70 | TableSizeField(palette.size() / 3)));
    out.push_back(0);  // background colour index
    out.push_back(0);  // no aspect ratio given
    PutTable(out, globalPalette_);
    // Loop removal looks for this block right behind the global table, and nowhere else.
    if (settings_.loopCount) {
        const auto block = LoopBlock(*settings_.loopCount);
        out.insert(out.end(), block.begin(), block.end());
    }
    sink_(out);
}

// A page that changes nothing: the page before is shown the longer, or, where its delay
// would overflow or it is cleared away, a page of one transparent pixel takes the delay.
void GifEncoder::AddDelay(std::uint16_t delayCs) {
    const int before = pending_[kDelayAt] | (pending_[kDelayAt + 1] << 8);
    if (!pendingDisposed_ && before + delayCs <= kMaxDelayCs) {
        const int sum = before + delayCs;
        pending_[kDelayAt] = std::uint8_t(sum & 0xFF);
        pending_[kDelayAt + 1] = std::uint8_t(sum >> 8);
        return;
    }
    FlushPending();
    Image empty;
    empty.rect = {0, 0, 1, 1};
    // Its one pixel takes the transparent entry, whichever it is.
    empty.palette = globalPalette_;
    empty.transparent = std::max(globalTransparent_, 0);
    empty.global = true;
    empty.indices = {std::uint8_t(empty.transparent)};
    IndexedPage none;
    none.delayCs = delayCs;
    CodeImage(empty, none, 0);
    pending_ = std::move(empty.bytes);
    pendingDisposed_ = false;
}

void GifEncoder::FlushPending() {
    if (!pending_.empty()) sink_(pending_);
    pending_.clear();
}

// Puts the image as a decoder shows it on the canvas.
void GifEncoder::Show(const Image& image) {
    const int width = settings_.canvasWidth;
    const PageRect& rect = image.rect;
    InBands([&](int top, int bottom, std::size_t) {
        for (int y = std::max(top, rect.top); y < std::min(bottom, rect.top + rect.height); ++y) {
            std::size_t k = std::size_t(y - rect.top) * std::size_t(rect.width);
            for (int x = rect.left; x < rect.left + rect.width; ++x, ++k) {
                const int index = image.indices[k];
                if (index == image.transparent) continue;
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                std::copy_n(&image.palette[std::size_t(index) * 3], 3, &shown_[i * 3]);
                clear_[i] = 0;
            }
        }
    });
}

// The PSNR of what a decoder shows against the page's picture.
double GifEncoder::ShownPsnr(const IndexedPage& page) {
    // Whole numbers, so that the bands' sums add up to the same whatever their number.
    std::vector<std::int64_t> sums(std::size_t(helpers_.Threads()), 0);
    const std::size_t width = std::size_t(settings_.canvasWidth);
    InBands([&](int top, int bottom, std::size_t band) {
        std::int64_t sum = 0;
        for (std::size_t i = std::size_t(top) * width; i < std::size_t(bottom) * width; ++i) {
            const liq_color c = page.canvas[i];
            if (c.a == 0) continue;  // shows nothing, as asked
            sum += SquaredDistance(c, &shown_[i * 3]);
        }
        sums[band] = sum;
    });
    const std::int64_t squaredErrors = std::accumulate(sums.begin(), sums.end(), std::int64_t{0});
    return PagePsnr(double(squaredErrors), page.canvas.size() * 3);
}

}  // namespace imaging
