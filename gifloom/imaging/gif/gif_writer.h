// Writing pages as one animated GIF89a file, quantising pages in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/rgb_picture.h"
#include "platform/ReplacingFile.h"

namespace imaging {

// Pixels less opaque than this are clear when a GIF keeps transparency: a GIF's pixel is
// either shown or not, and this half-way mark is what browsers' own GIF makers use.
inline constexpr std::uint8_t kClearAlpha = 128;

// Every page failed to render, so there is no file to write: said as a failure to read any
// picture is, since that is what it was.
class NoPageMade : public ImagingError {
public:
    NoPageMade() : ImagingError("No picture could be read.") {}
};

// One page of the animation. render may run on a worker thread, at most once, and
// concurrently with other pages' render calls; it throws ImagingError when it fails.
struct GifPageSource {
    std::function<RgbPicture()> render;
    int delayMs = 0;  // stored as delayMs / 10 hundredths of a second
    // What render costs, in a unit shared by the pages (the bytes it decodes); 0 when not
    // known. A page far costlier than the next in order, when that one's cost is known, is
    // started ahead of it, so that it does not end the file alone.
    std::uint64_t cost = 0;
};

// What the caller hears while a file is written, always on its own thread.
struct GifObserver {
    // Unset: a page whose picture cannot be rendered fails the file. Set: that page is left
    // out and reported here, and the others are written; the file fails only when no page
    // is left.
    std::function<void(std::size_t page, const std::string& reason)> pageFailed;
    // After each page is written or left out: how many of the total are done.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // A file written within a number of bytes (gif_size_fit.h): after each coding of the
    // search, its number from 1, its bytes (estimated when it was stopped past the limit)
    // and whether it fits.
    std::function<void(int coding, std::uintmax_t bytes, bool fits)> sizeSearch;
};

// How much the pages may lose, beyond their reduction to a palette, to make the file
// smaller. The defaults lose nothing more.
struct GifQuality {
    int colours = 256;  // palette entries of a page, at most; 2 to 256
    // Every page is coded against what a decoder shows before it: a pixel stays as shown
    // where that is no farther from the page's own pixel than its own palette colour is
    // (squared RGB distances), plus the tolerance below; always judged against the page's
    // own pixel, so that errors never add up from page to page.
    // 0: exact LZW coding, and no tolerance. Above 0, a percentage of the page's mean squared
    // error from its palette (at least lossyFloor): where it makes a coded string longer, a
    // pixel may be shown as another of the page's colours whose squared RGB distance from
    // the pixel exceeds that of its own palette colour by at most this share; and a pixel
    // stays as shown within the same share.
    int lossy = 0;
    // The tolerance grows by the square of this distance.
    int reuseDistance = 0;
    // 0: each pixel takes its nearest palette entry. Above 0, up to 1: the quantiser's error
    // diffusion at that strength, which trades bytes (and some PSNR) for smoother gradients
    // in few colours.
    float dithering = 0;
    // With dithering: an ordered (Bayer) threshold of that strength in place of diffusion,
    // which stays put from page to page.
    bool orderedDither = false;
    // The page error lossy takes its share of, at least (a squared RGB distance): 0 leaves a
    // page kept in its own colours exactly (a drawing, a page of another GIF) as it is.
    int lossyFloor = 0;
};
// A lossyFloor for a lossy level asked for by name: about the error of a photo's page in
// 256 colours, so that pages of few colours lose as much as photos do.
inline constexpr int kAskedLossyFloor = 48;

// Pages already reduced to a palette, kept by a caller that codes the same pages again with
// other settings: a page is reduced to a given number of colours only once. The writer's
// threads share it.
class GifPaletteMemo {
public:
    // Page page reduced to at most colours colours, if kept.
    bool Find(std::size_t page, int colours, std::vector<std::uint8_t>& indices,
              std::vector<std::uint8_t>& palette) const;
    void Keep(std::size_t page, int colours, const std::vector<std::uint8_t>& indices,
              const std::vector<std::uint8_t>& palette);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::size_t, int>,
             std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>>
        pages_;
};

struct GifSettings {
    int canvasWidth = 0;  // logical screen; a smaller page is centred on it, on background
    int canvasHeight = 0;
    // The NETSCAPE2.0 block's loop count (gif_loop_block.h): the animation plays that many
    // more times after the first, 0 for ever. None: no block, it plays once.
    std::optional<std::uint16_t> loopCount;
    GifObserver observer{};
    GifQuality quality{};
    GifPaletteMemo* memo = nullptr;  // none: every page is reduced afresh
    // A page's pixel whose alpha is below kClearAlpha shows nothing: what lies behind the
    // animation shows there, in every decoder (the page before is disposed of first). Off,
    // or for a pixel that is only partly clear, the pixel is laid on background.
    bool keepTransparency = false;
    std::array<std::uint8_t, 3> background{0, 0, 0};
};

// What a written animation is: its size, and how close its pages come to the pictures
// (mean over pages of each page's PSNR in dB over R, G and B, 100 for an exact page).
struct GifResult {
    std::uintmax_t bytes = 0;
    double psnr = 0;
};

// An animation coded in memory, not yet written.
struct EncodedGif {
    std::vector<std::uint8_t> bytes;
    double psnr = 0;
};

// Writes pages, in their order, to path: to a temporary file in the same folder that is
// renamed over path only when complete, so path holds a whole file or is untouched.
// Throws ImagingError (no pages, a page larger than the canvas, a page that cannot be
// rendered, a file that cannot be written).
GifResult WriteAnimatedGif(const std::string& path, const std::vector<GifPageSource>& pages,
                           const GifSettings& settings);

// The same animation, in memory. Throws as WriteAnimatedGif does, except for the file.
EncodedGif EncodeAnimatedGif(const std::vector<GifPageSource>& pages, const GifSettings& settings);

// The same, into out.fd, naming out.name in messages; the caller puts the file in place.
GifResult WriteAnimatedGif(const FileOut& out, const std::vector<GifPageSource>& pages,
                           const GifSettings& settings);

// The workers that quantise count pages of settings' canvas at once: the run's worker count
// (platform/worker_count.h), fewer for fewer pages or for pages too big for the writer's
// memory budget. One worker makes each page on the calling thread, starting none.
int PageWorkers(std::size_t pages, const GifSettings& settings);

// Writes bytes into out.fd; throws ImagingError naming out.name when that fails.
void WriteGifFile(const FileOut& out, const std::vector<std::uint8_t>& bytes);

// Throws ImagingError naming the target when file could not be made.
void CheckCreated(const ReplacingFile& file);

}  // namespace imaging
