// Writing pages as one animated GIF89a file, quantising pages in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imaging {

// A picture as 8-bit RGB: 3 bytes per pixel, rows top to bottom, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// One page of the animation. render may run on a worker thread, at most once, and
// concurrently with other pages' render calls; it throws ImagingError when it fails.
struct GifPageSource {
    std::function<RgbPicture()> render;
    int delayMs = 0;  // stored as delayMs / 10 hundredths of a second
};

// What the caller hears while a file is written, always on its own thread.
struct GifObserver {
    // Unset: a page whose picture cannot be rendered fails the file. Set: that page is left
    // out and reported here, and the others are written; the file fails only when no page
    // is left.
    std::function<void(std::size_t page, const std::string& reason)> pageFailed;
    // After each page is written or left out: how many of the total are done.
    std::function<void(std::size_t done, std::size_t total)> progress;
};

struct GifSettings {
    int canvasWidth = 0;  // logical screen; a smaller page is centred on it, on black
    int canvasHeight = 0;
    bool loop = false;  // writes the NETSCAPE2.0 block (loop count 0) right behind the
                        // global colour table, or at offset 13 when there is none
    GifObserver observer;
};

// Writes pages, in their order, to path: to a temporary file in the same folder that is
// renamed over path only when complete, so path holds a whole file or is untouched.
// Throws ImagingError (no pages, a page larger than the canvas, a page that cannot be
// rendered, a file that cannot be written).
void WriteAnimatedGif(const std::string& path, const std::vector<GifPageSource>& pages,
                      const GifSettings& settings);

}  // namespace imaging
