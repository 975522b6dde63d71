// The floor under gifloom-cli make: each picture decoded at a reduced scale where its format
// allows (shrink-on-load), scaled into the animation's frame and computed into memory, on
// two threads as make's pages are, with no quantising and no coding. The biggest files go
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

namespace {

constexpr int kThreads = 2;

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
    // Each thread computes whole pictures, as make's page workers do.
    vips_concurrency_set(1);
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
    std::vector<std::thread> threads;
    for (int t = 1; t < kThreads; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    std::printf("%d pictures, %zu bytes of pixels\n", argc - 2, bytes.load());
    return failed ? 1 : 0;
}
