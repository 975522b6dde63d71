// Coding indexed pages into the blocks of an animated GIF89a file, in page order.
#pragma once

#include <libimagequant.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gifloom/imaging/gif/coding_helpers.h"
#include "gifloom/imaging/gif/gif_writer.h"

namespace imaging {

// One page made ready for the encoder: palette indices over the whole canvas.
struct IndexedPage {
    std::vector<std::uint8_t> indices;  // canvasWidth x canvasHeight
    std::vector<std::uint8_t> palette;  // 3 bytes per entry, 1 to 256 entries
    int transparent = -1;               // the entry the clear pixels take, or -1
    std::vector<liq_color> canvas;      // the picture on the canvas, what the page should show
                                        // (alpha 0: nothing, where hasClear)
    std::uint16_t delayCs = 0;
    bool hasClear = false;  // some pixel shows nothing: it takes the transparent entry
    // The mean squared RGB error from their palette colours of the pixels that differ from
    // the page before (every pixel of a first page); 0 when they keep their own colours
    // exactly (a drawing, a page of another GIF).
    double meanError = 0;
    bool repeats = false;  // its picture is exactly the page before's
    // Most of it differs from the page before by noise alone (a still camera's sensor): its
    // pixels stay as shown within a wider tolerance.
    bool stillUnderNoise = false;
};

// A rectangle of the canvas.
struct PageRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// Where the coded file goes: a file being written, or memory.
using ByteSink = std::function<void(const std::vector<std::uint8_t>& bytes)>;
// Writes bytes again at offset of what the sink took, before the file is placed; none where
// that cannot be done.
using ByteRewrite = std::function<void(std::size_t offset, const std::vector<std::uint8_t>& bytes)>;

// Each page is coded against what a decoder shows before it: its image is the rectangle of
// what changed, where a pixel that may stay as shown takes the transparent entry when that
// codes shorter; a page that changes nothing adds its delay to the page before. A page is
// kept (disposal 1), and cleared away (disposal 2) only where the next page shows nothing
// and it showed something: the one construct every decoder composes alike.
class GifEncoder {
public:
    // With rewrite, the global table takes colours that later pages bring, in the entries
    // the first page leaves free, and is written again at the end.
    GifEncoder(ByteSink sink, const GifSettings& settings, ByteRewrite rewrite = nullptr);

    // Takes the next page (it is coded when the page after it, or Finish, comes); with
    // settings.quality its indices may change first.
    void Add(IndexedPage& page);
    // Ends the file; the mean PSNR of the pages as a decoder shows them.
    double Finish();

    struct Image;  // one way of coding a page's rectangle

private:
    void Start(const std::vector<std::uint8_t>& palette, int transparent);
    // Codes page; next: the canvas of the page shown after it, if it has clear pixels.
    void Code(IndexedPage& page, const std::vector<liq_color>* next);
    void ShowOwnColours(IndexedPage& page, std::size_t maxEntries);
    PageRect ChangedRect(const IndexedPage& page, int tolerance, std::vector<std::uint8_t>& keep);
    // The images of the rectangle to choose from, coded, in the order the first shortest wins.
    std::vector<Image> CodedTries(const IndexedPage& page, const PageRect& rect,
                                  const std::vector<std::uint8_t>& keep, bool disposed,
                                  int addedError);
    std::optional<Image> MapToGlobal(const Image& image, bool ownTransparent) const;
    void CodeImage(Image& image, const IndexedPage& page, int addedError) const;
    void Show(const Image& image);
    double ShownPsnr(const IndexedPage& page);
    // Runs pass over the canvas's rows in bands [top, bottom), at once.
    void InBands(const std::function<void(int top, int bottom, std::size_t band)>& pass);
    void AddDelay(std::uint16_t delayCs);
    void FlushPending();

    ByteSink sink_;
    ByteRewrite rewrite_;
    const GifSettings& settings_;
    std::optional<IndexedPage> held_;  // the last page added, coded once the next is known
    std::vector<liq_color> first_;     // the first page's canvas, when it has clear pixels
    std::vector<std::uint8_t> globalPalette_;
    int globalTransparent_ = -1;
    std::size_t globalCapacity_ = 0;  // entries of the table as written in the header
    bool globalGrew_ = false;
    bool eitherWay_ = false;  // the page being coded may code a pixel that stays either way
    std::unordered_map<std::uint32_t, std::uint8_t> globalIndex_;  // RGB to global entry
    std::vector<std::uint8_t> shown_;  // the canvas as a decoder shows it, RGB
    std::vector<std::uint8_t> clear_;  // 1 where it shows nothing
    // The last page's blocks, held so that the pages after it that change nothing add their
    // delays to it.
    std::vector<std::uint8_t> pending_;
    bool pendingDisposed_ = false;
    std::size_t pages_ = 0;
    double psnrSum_ = 0;
    CodingHelpers helpers_;
};

}  // namespace imaging
