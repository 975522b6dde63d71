// Playing and dividing a long animated GIF through the engine, as the editor's preview and
// Divide GIF do: time of each step and the process's peak memory.
//   bench_gif_frames [ANIMATION.gif]    (without one, a 1000-page 640x480 GIF is made)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss counts KiB, hence the division. It is a high-water mark that never falls, so
// a later reading also covers everything that ran earlier.
long PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Moving bars over a gradient, so that every page differs from the one before.
imaging::RgbPicture MovingBars(int page) {
    imaging::RgbPicture picture{640, 480, std::vector<std::uint8_t>(640 * 480 * 3)};
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = &picture.rgb[3 * static_cast<std::size_t>(y * 640 + x)];
            // Bars are 40 pixels wide and move 4 pixels left per page: x = 36 is in a bar on page
            // 0 (36 / 40 = 0, even) but not on page 1 (40 / 40 = 1). The bars repeat after 20
            // pages and the blue of the gaps after 256, so together only after 1280, and no two of
            // the 1000 pages are equal.
            const bool bar = ((x + page * 4) / 40) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(bar ? 220 : x * 255 / 640);
            p[1] = static_cast<std::uint8_t>(y * 255 / 480);
            p[2] = static_cast<std::uint8_t>(bar ? 40 : page & 255);
        }
    }
    return picture;
}

std::string MakeAnimation(const std::string& path) {
    std::vector<imaging::GifPageSource> pages;
    // Each page is handed over as a function that draws it when called, with its number captured
    // by value. Drawn up front, 1000 pages of 921,600 bytes would take about 879 MiB and swamp the
    // memory figure.
    for (int page = 0; page < 1000; ++page)
        pages.push_back({[page] { return MovingBars(page); }, 40});
    imaging::GifSettings settings;
    settings.canvasWidth = 640;
    settings.canvasHeight = 480;
    settings.loopCount = 0;
    const auto start = Clock::now();
    imaging::WriteAnimatedGif(path, pages, settings);
    std::printf("made %s (1000 pages, 640x480) in %.2f s\n", path.c_str(), SecondsSince(start));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        imaging::PictureEngine preview, work;
        const std::string gif =
            argc > 1
                ? argv[1]
                : MakeAnimation(
                      (std::filesystem::temp_directory_path() / "bench-1000-pages.gif").string());
        // Read after the GIF has been made, so the memory used in making it counts as before
        // loading.
        const long before = PeakMiB();
        auto start = Clock::now();
        preview.LoadFromFile(gif);
        // 208x156 keeps the 4:3 shape of the generated 640x480 pages. The time printed includes
        // loading the file.
        for (int page = 0; page < preview.PageCount(); ++page) preview.RenderPage(page, 208, 156);
        std::printf("played %d pages at 208x156 in %.2f s\n", preview.PageCount(),
                    SecondsSince(start));
        const std::string out =
            (std::filesystem::temp_directory_path() / "bench-divided-page.png").string();
        start = Clock::now();
        for (int page = 0; page < preview.PageCount(); ++page) {
            // PictureHandle is read after the page is made active, so the order of these two calls
            // matters. Every page is written to the same path, so the pages replace one another
            // and one PNG is left to remove.
            preview.SetActivePage(page);
            work.SetPictureHandle(preview.PictureHandle());
            work.SaveToFile(out, imaging::kSavePng, 24);
        }
        std::printf("divided %d pages into PNG files in %.2f s\n", preview.PageCount(),
                    SecondsSince(start));
        std::filesystem::remove(out);
        std::printf("peak memory: %ld MiB (%ld MiB before loading)\n", PeakMiB(), before);
    } catch (const imaging::ImagingError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
