// Benchmark of the picture engine: assembles pictures into an animated GIF the way the
// editor's Save does (load, 24-bit, scale to fit, page delay, insert page, save).
//   bench_engine_make make --size WxH --interval SEC -o OUT.gif PICTURE...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/query_file.h"

namespace {

struct Options {
    int width = 0;
    int height = 0;
    int intervalMs = 500;
    std::string out;
    std::vector<std::string> pictures;
};

constexpr char kUsage[] =
    "usage: bench_engine_make make --size WxH --interval SEC -o OUT.gif PICTURE...\n";

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 2 || std::string(argv[1]) != "make") return false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return false;
        } else if (arg == "--interval" && hasValue) {
            options.intervalMs = static_cast<int>(std::lround(std::atof(argv[++i]) * 1000));
        } else if (arg == "-o" && hasValue) {
            options.out = argv[++i];
        } else {
            options.pictures.push_back(arg);
        }
    }
    return options.width > 0 && options.height > 0 && !options.out.empty() &&
           !options.pictures.empty();
}

// The editor's rule: touch the frame in one direction, keep the aspect ratio, single
// precision, truncation toward zero; equal ratios take the height branch.
void ScaleToFit(const imaging::FileInfo& info, int boxWidth, int boxHeight, int& width,
                int& height) {
    const float w = static_cast<float>(info.width), h = static_cast<float>(info.height);
    const float bw = static_cast<float>(boxWidth), bh = static_cast<float>(boxHeight);
    if (h / bh >= w / bw) {
        height = static_cast<int>(bh);
        width = static_cast<int>((bh / h) * w);
    } else {
        width = static_cast<int>(bw);
        height = static_cast<int>((bw / w) * h);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        imaging::PictureEngine source, target;
        for (const std::string& picture : options.pictures) {
            try {
                source.LoadFromFile(picture);
            } catch (const imaging::ImagingError& e) {
                std::fprintf(stderr, "%s\n", e.UserText().c_str());  // skipped, as the editor does
                continue;
            }
            source.ConvertColors(24);
            int width = 0, height = 0;
            ScaleToFit(imaging::QueryFile(picture), options.width, options.height, width, height);
            source.ResizePicture(width, height);
            source.SetPageDelay(options.intervalMs);
            target.InsertPage(-1, source.PictureHandle());
        }
        target.SetCanvasWidth(options.width);
        target.SetCanvasHeight(options.height);
        target.SetLoopPlayback(true);
        target.SaveToFile(options.out, imaging::kSaveGif, 8);
    } catch (const imaging::ImagingError& e) {
        std::fprintf(stderr, "%s\n", e.UserText().c_str());
        return 1;
    }
    return 0;
}
