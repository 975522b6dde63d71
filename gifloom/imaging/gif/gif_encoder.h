// Coding indexed pages into the blocks of an animated GIF89a file, in page order.
#pragma once

#include <libimagequant.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gifloom/imaging/gif/gif_writer.h"

namespace imaging {

// One page made ready for the encoder: palette indices over the whole canvas.
struct IndexedPage {
    std::vector<std::uint8_t> indices;  // canvasWidth x canvasHeight
    std::vector<std::uint8_t> palette;  // 3 bytes per entry, 1 to 256 entries
    int transparent = -1;               // the palette entry left free for transparency, or -1
    std::vector<liq_color> canvas;      // the picture on the canvas, what the page should show
                                        // (alpha 0: nothing, where hasClear)
    std::uint16_t delayCs = 0;
    bool hasClear = false;  // some pixel shows nothing: it takes the transparent entry
};

// Where the coded file goes: a file being written, or memory.
using ByteSink = std::function<void(const std::vector<std::uint8_t>& bytes)>;

// The first page's palette becomes the global colour table; a later page carries a local
// table only when its palette differs (identical pages share the global one). Every page
// covers the whole canvas and is not disposed of, so a transparent pixel shows the page
// before; only a page before one with clear pixels is disposed of (cleared), so that those
// show nothing, and that page then shows nothing of the one before.
class GifEncoder {
public:
    GifEncoder(ByteSink sink, const GifSettings& settings);

    // Takes the next page (it is coded when the page after it, or Finish, comes); with
    // settings.quality its indices may change first.
    void Add(IndexedPage& page);
    // Ends the file; the mean PSNR of the pages as a decoder shows them.
    double Finish();

private:
    void Start(const std::vector<std::uint8_t>& palette);
    // Codes page; disposed: it is cleared away once shown.
    void Code(IndexedPage& page, bool disposed);
    void PutControl(std::vector<std::uint8_t>& out, const IndexedPage& page, bool disposed) const;
    void PutDescriptor(std::vector<std::uint8_t>& out, const IndexedPage& page) const;
    void LeaveRepeatsTransparent(IndexedPage& page) const;
    double Show(const IndexedPage& page);

    ByteSink sink_;
    const GifSettings& settings_;
    std::optional<IndexedPage> held_;  // the last page added, coded once the next is known
    bool firstHasClear_ = false;
    std::vector<std::uint8_t> globalPalette_;
    std::vector<std::uint8_t> shown_;  // the canvas as a decoder shows it, RGB
    std::vector<liq_color> previous_;  // the picture of the page before
    std::size_t pages_ = 0;
    double psnrSum_ = 0;
};

}  // namespace imaging
