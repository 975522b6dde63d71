// The floor under gifloom-cli make: each picture decoded at a reduced scale where its format
// allows (shrink-on-load), scaled into the animation's frame and computed into memory, on
// the run's workers as make's pages are, with no quantising and no coding. The biggest files go
// first, so that no big picture is left to decode alone at the end (make, which writes its
// pages in order, can start only one page out of turn).
//   bench_decode_only WxH PICTURE...
#include <vips/vips8>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/worker_count.h"

namespace {

bool ParseSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// The picture fitted into width x height, aspect kept, as 8-bit RGB pixels in memory.
std::size_t Decode(const char* path, int width, int height) {
    vips::VImage picture =
        vips::VImage::thumbnail(path, width, vips::VImage::option()->set("height", height));
    if (picture.has_alpha()) picture = picture.flatten();
    if (picture.bands() < 3) picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    std::size_t size = 0;
    void* pixels = picture.cast(VIPS_FORMAT_UCHAR).write_to_memory(&size);
    g_free(pixels);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) vips_error_exit(nullptr);
    int width = 0, height = 0;
    if (argc < 3 || !ParseSize(argv[1], width, height)) {
        std::fprintf(stderr, "usage: bench_decode_only WxH PICTURE...\n");
        return 2;
    }
    // Each thread computes whole pictures, as make's page workers do: as many threads as the
    // run's worker count (GIFLOOM_THREADS, else the processors it may run on) and the
    // pictures allow, with libvips's own threads sharing what is left.
    const int workers = WorkerCount();
    const int threads = std::max(1, std::min<int>(workers, argc - 2));
    vips_concurrency_set(std::max(1, workers / threads));
    std::vector<const char*> pictures(argv + 2, argv + argc);
    const auto bytes_of = [](const char* path) {
        struct stat status {};
        return ::stat(path, &status) == 0 ? status.st_size : 0;
    };
    std::stable_sort(pictures.begin(), pictures.end(),
                     [&](const char* a, const char* b) { return bytes_of(a) > bytes_of(b); });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> bytes{0};
    auto work = [&] {
        for (std::size_t i = next++; i < pictures.size(); i = next++) {
            try {
                bytes += Decode(pictures[i], width, height);
            } catch (const vips::VError& e) {
                std::fprintf(stderr, "bench_decode_only: %s: %s", pictures[i], e.what());
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& thread : helpers) thread.join();
    std::printf("%d pictures, %zu bytes of pixels\n", argc - 2, bytes.load());
    return failed ? 1 : 0;
}
