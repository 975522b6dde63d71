// Coding indexed pages into the blocks of an animated GIF89a file, in page order.
#include "gifloom/imaging/gif/gif_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "gifloom/imaging/gif/gif_loop_block.h"
#include "gifloom/imaging/gif/gif_lzw.h"

namespace imaging {
namespace {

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

int SquaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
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

double MeanSquaredError(const IndexedPage& page) {
    double sum = 0;
    for (std::size_t i = 0; i < page.indices.size(); ++i) {
        const liq_color c = page.canvas[i];
        const std::uint8_t own[3] = {c.r, c.g, c.b};
        sum += SquaredDistance(own, &page.palette[std::size_t(page.indices[i]) * 3]);
    }
    return page.indices.empty() ? 0 : sum / double(page.indices.size());
}

// A page that shows much of the one before through may use few of its entries: a
// smaller table, and shorter codes for its pixels. keepTransparent keeps the transparent
// entry even when no pixel takes it.
void KeepUsedEntries(IndexedPage& page, bool keepTransparent) {
    std::array<int, 256> newIndex;
    newIndex.fill(-1);
    for (const std::uint8_t index : page.indices) newIndex[index] = 0;
    if (keepTransparent) newIndex[std::size_t(page.transparent)] = 0;
    std::vector<std::uint8_t> palette;
    for (std::size_t entry = 0; entry < page.palette.size() / 3; ++entry) {
        if (newIndex[entry] < 0) continue;
        newIndex[entry] = int(palette.size() / 3);
        palette.insert(palette.end(), page.palette.begin() + std::ptrdiff_t(entry * 3),
                       page.palette.begin() + std::ptrdiff_t(entry * 3 + 3));
    }
    if (palette.size() == page.palette.size()) return;
    for (std::uint8_t& index : page.indices) index = std::uint8_t(newIndex[index]);
    page.transparent = newIndex[std::size_t(page.transparent)];
    page.palette = std::move(palette);
}

// Gives the page a transparent entry that no pixel takes: a new one, or, in a table of
// maxEntries already, the least used one, whose pixels take their nearest other entry.
void FreeAnEntry(IndexedPage& page, std::size_t maxEntries) {
    const std::size_t entries = page.palette.size() / 3;
    if (entries < maxEntries) {
        page.transparent = int(entries);
        page.palette.insert(page.palette.end(), {0, 0, 0});
        return;
    }
    std::array<std::size_t, 256> uses{};
    for (const std::uint8_t index : page.indices) ++uses[index];
    const std::size_t freed = std::size_t(
        std::min_element(uses.begin(), uses.begin() + std::ptrdiff_t(entries)) - uses.begin());
    std::size_t nearest = freed == 0 ? 1 : 0;
    for (std::size_t e = 0; e < entries; ++e) {
        if (e != freed && SquaredDistance(&page.palette[e * 3], &page.palette[freed * 3]) <
                              SquaredDistance(&page.palette[nearest * 3], &page.palette[freed * 3]))
            nearest = e;
    }
    for (std::uint8_t& index : page.indices)
        if (index == freed) index = std::uint8_t(nearest);
    page.transparent = int(freed);
}

}  // namespace

GifEncoder::GifEncoder(ByteSink sink, const GifSettings& settings)
    : sink_(std::move(sink)),
      settings_(settings),
      shown_(std::size_t(settings.canvasWidth) * std::size_t(settings.canvasHeight) * 3, 0) {}

void GifEncoder::Add(IndexedPage& page) {
    // A page is coded once the next is known: it is cleared away after it is shown when the
    // next has clear pixels, which must show nothing of it.
    if (held_)
        Code(*held_, page.hasClear);
    else
        firstHasClear_ = page.hasClear;
    held_ = std::move(page);
}

double GifEncoder::Finish() {
    // A repeating animation starts again at its first page, shown on nothing.
    if (held_) Code(*held_, firstHasClear_ && settings_.loopCount.has_value());
    held_.reset();
    sink_(std::vector<std::uint8_t>{0x3B});
    return pages_ == 0 ? 0 : psnrSum_ / double(pages_);
}

void GifEncoder::Code(IndexedPage& page, bool disposed) {
    // Decoders that clear a page to a colour (Pillow) clear it to nothing only when that
    // page names a transparent entry.
    // The entry counts among the page's colours, which stay within what the quality allows.
    if (disposed && page.transparent < 0)
        FreeAnEntry(page, std::size_t(std::clamp(settings_.quality.colours, 2, 256)));
    if (pages_ == 0) Start(page.palette);
    // In proportion to the page's own error: the same share of every page's PSNR,
    // and a noisy page, where a little more error hides best, gives the most bytes.
    const int addedError =
        settings_.quality.lossy <= 0
            ? 0
            : int(settings_.quality.lossy / 100.0 * MeanSquaredError(page) + 0.5);
    // Nothing of the page before shows under a page with clear pixels: it was cleared away.
    if (pages_ > 0 && page.transparent >= 0 && !page.hasClear &&
        settings_.quality.reuseDistance >= 0)
        LeaveRepeatsTransparent(page);
    if (pages_ > 0 && page.transparent >= 0) KeepUsedEntries(page, disposed);
    std::vector<std::uint8_t> out;
    PutControl(out, page, disposed);
    PutDescriptor(out, page);
    const int bitsPerIndex = std::max(2, TableSizeField(page.palette.size() / 3) + 1);
    CloseIndices close;
    LossyLzw lossy;
    if (addedError > 0) {
        // Stand-ins are looked for among the colours near the index's own; farther ones
        // would seldom pass the error test.
        const int reach = 2 * int(std::ceil(std::sqrt(addedError)));
        close = CloseEntries(page.palette, page.transparent, reach);
        lossy = LossyLzw{&close, page.palette.data(),
                         reinterpret_cast<const std::uint8_t*>(page.canvas.data()), addedError};
    }
    AppendLzwImage(page.indices, bitsPerIndex, addedError > 0 ? &lossy : nullptr, out);
    sink_(out);
    psnrSum_ += Show(page);
    previous_ = std::move(page.canvas);
    ++pages_;
}

void GifEncoder::Start(const std::vector<std::uint8_t>& palette) {
    globalPalette_ = palette;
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

void GifEncoder::PutControl(std::vector<std::uint8_t>& out, const IndexedPage& page,
                            bool disposed) const {
    const bool transparent = page.transparent >= 0;
    out.insert(out.end(), {0x21, 0xF9, 0x04});
    // Disposal: 1 keeps the page to show through the next, 2 clears it away.
    out.push_back(std::uint8_t(((disposed ? 2 : 1) << 2) | (transparent ? 1 : 0)));
    PutWord(out, page.delayCs);
    out.push_back(std::uint8_t(transparent ? page.transparent : 0));
    out.push_back(0);
}

void GifEncoder::PutDescriptor(std::vector<std::uint8_t>& out, const IndexedPage& page) const {
    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, settings_.canvasWidth);
    PutWord(out, settings_.canvasHeight);
    if (page.palette == globalPalette_) {
        out.push_back(0);
    } else {
        out.push_back(std::uint8_t(0x80 | TableSizeField(page.palette.size() / 3)));
        PutTable(out, page.palette);
    }
}

// A pixel is left to show the page before through where the picture repeats the one
// before, or where what shows there comes within the reuse distance of the page's own
// colour for it.
void GifEncoder::LeaveRepeatsTransparent(IndexedPage& page) const {
    const int reuse = settings_.quality.reuseDistance * settings_.quality.reuseDistance;
    for (std::size_t i = 0; i < page.indices.size(); ++i) {
        const liq_color c = page.canvas[i];
        const liq_color before = previous_[i];
        if (before.a == 0) continue;  // nothing shows there to reuse
        const std::uint8_t wanted[3] = {c.r, c.g, c.b};
        const int own = SquaredDistance(wanted, &page.palette[page.indices[i] * 3]);
        const bool repeats = c.r == before.r && c.g == before.g && c.b == before.b;
        if (repeats || SquaredDistance(wanted, &shown_[i * 3]) <= own + reuse)
            page.indices[i] = std::uint8_t(page.transparent);
    }
}

// Puts the page as a decoder shows it on the canvas; its PSNR against the picture.
double GifEncoder::Show(const IndexedPage& page) {
    double squaredErrors = 0;
    for (std::size_t i = 0; i < page.indices.size(); ++i) {
        const int index = page.indices[i];
        std::uint8_t* pixel = &shown_[i * 3];
        if (index != page.transparent) std::copy_n(&page.palette[std::size_t(index) * 3], 3, pixel);
        const liq_color c = page.canvas[i];
        if (c.a == 0) continue;  // shows nothing, as asked
        const std::uint8_t wanted[3] = {c.r, c.g, c.b};
        squaredErrors += SquaredDistance(wanted, pixel);
    }
    return PagePsnr(squaredErrors, page.indices.size() * 3);
}

}  // namespace imaging
