// Comparing a GIF's pages with the pictures or clip they were made from, each reference laid
// into the GIF's size through the engine's own steps, as the make job lays it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gifloom/animation/assembly.h"
#include "gifloom/animation/compare.h"
#include "gifloom/animation/page_quality.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/imaging/video/clip.h"
#include "platform/worker_count.h"

namespace animation {
namespace {

// The GIF's pages, composed as viewers show them.
struct LoadedGif {
    imaging::PictureEngine engine;
    int width = 0;
    int height = 0;
    explicit LoadedGif(const std::string& path) {
        engine.LoadFromFile(path);
        width = engine.PictureWidth();
        height = engine.PictureHeight();
    }
    imaging::RgbPicture Page(int page) const { return engine.RenderPage(page, width, height); }
};

// The references laid into the GIF's size by make's own assembly: cut, on the matte, scaled
// as fit says and turned, alpha kept. A reference that cannot be read ends the comparison.
struct Laid {
    imaging::PictureEngine pages, source;
    // Fills pages from each path, of the upright size uprightSize gives it; with everyFrame,
    // each frame of it (a clip told to source) a page.
    void Assemble(std::span<const std::string> paths, const CompareSettings& settings, int width,
                  int height, const std::function<PictureSize(const std::string& path)>& uprightSize,
                  bool everyFrame) {
        AssemblySettings assembly{width, height,   0, true, true, settings.fit, settings.crop,
                                  settings.turn};
        assembly.matte = settings.matte;
        AssembleAnimation(
            pages, source, paths, assembly,
            [&](const std::string& path) {
                try {
                    return CutAndTurnedSize(uprightSize(path), settings.crop, settings.turn);
                } catch (const imaging::ImagingError& error) {
                    throw ComparisonRefused(path + ": " + error.UserText());
                }
            },
            [](int, const std::string& reason) { throw imaging::ImagingError(reason); }, {},
            [everyFrame](int) { return everyFrame; });
    }

    // Page `page` in a black frame of width x height, centred as the GIF writer centres a
    // page smaller than its screen.
    imaging::RgbPicture Framed(int page, int width, int height) const {
        const imaging::RgbPicture laid =
            pages.RenderPage(page, pages.PageWidthOf(page), pages.PageHeightOf(page));
        imaging::RgbPicture frame{width, height,
                                  std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0),
                                  std::vector<std::uint8_t>(std::size_t(width) * height, 255)};
        const int left = (width - laid.width) / 2, top = (height - laid.height) / 2;
        for (int y = 0; y < laid.height; ++y) {
            const std::size_t from = std::size_t(y) * laid.width;
            const std::size_t to = std::size_t(y + top) * width + left;
            std::copy_n(laid.rgb.begin() + std::ptrdiff_t(from * 3), laid.width * 3,
                        frame.rgb.begin() + std::ptrdiff_t(to * 3));
            if (!laid.alpha.empty())
                std::copy_n(laid.alpha.begin() + std::ptrdiff_t(from), laid.width,
                            frame.alpha.begin() + std::ptrdiff_t(to));
        }
        return frame;
    }
};

// Each page's time from the GIF's start.
std::vector<int> PageTimes(const imaging::PictureEngine& gif) {
    std::vector<int> times;
    int time = 0;
    for (int page = 0; page < gif.PageCount(); ++page) {
        times.push_back(time);
        time += gif.PageDelayOf(page);
    }
    return times;
}

// The pages measured on the workers while this thread, the engines' own, lays the next
// ones; as many at once as there are workers, each page's result in its place.
class Measuring {
public:
    Measuring(Comparison& comparison, int pages, const CompareProgress& progress)
        : comparison_(comparison), pages_(pages), progress_(progress) {}
    ~Measuring() {
        for (auto& [index, quality] : pending_) quality.wait();
    }

    void Add(const ComparedPage& page, imaging::RgbPicture shown, imaging::RgbPicture reference) {
        comparison_.pages.push_back(page);
        pending_.emplace_back(
            comparison_.pages.size() - 1,
            std::async(std::launch::async,
                       [shown = std::move(shown), reference = std::move(reference)] {
                           return MeasureQuality(shown, reference);
                       }));
        if (pending_.size() >= static_cast<std::size_t>(WorkerCount())) TakeOne();
    }
    void Finish() {
        while (!pending_.empty()) TakeOne();
    }

private:
    void TakeOne() {
        auto [index, future] = std::move(pending_.front());
        pending_.pop_front();
        const PageQuality quality = future.get();
        ComparedPage& page = comparison_.pages[index];
        page.meanSquaredError = quality.meanSquaredError;
        page.psnr = Psnr(quality.meanSquaredError);
        page.ssim = quality.ssim;
        if (progress_) progress_(static_cast<int>(++measured_), pages_);
    }

    Comparison& comparison_;
    const int pages_;
    const CompareProgress& progress_;
    std::deque<std::pair<std::size_t, std::future<PageQuality>>> pending_;
    std::size_t measured_ = 0;
};

void Summarise(Comparison& comparison) {
    double squares = 0, ssim = 0;
    for (const ComparedPage& page : comparison.pages) {
        squares += page.meanSquaredError;
        ssim += page.ssim;
    }
    const double pages = double(std::max<std::size_t>(comparison.pages.size(), 1));
    comparison.psnr = Psnr(squares / pages);
    comparison.ssim = ssim / pages;
}

// A clip is sampled in hundredths, a GIF's steps, from the page's start; a little past the
// GIF's end so that its last page has a frame.
constexpr double kClipSamplesASecond = 100;
constexpr double kClipPastTheEnd = 1;

}  // namespace

Comparison CompareWithPictures(const std::string& gif, const std::vector<std::string>& pictures,
                               const CompareSettings& settings, const CompareProgress& progress) {
    const LoadedGif loaded(gif);
    const int pages = loaded.engine.PageCount();
    if (static_cast<std::size_t>(pages) != pictures.size())
        throw ComparisonRefused(gif + " has " + std::to_string(pages) +
                                (pages == 1 ? " page" : " pages") + " and " +
                                std::to_string(pictures.size()) +
                                (pictures.size() == 1 ? " picture is" : " pictures are") +
                                " given: each page is compared with one picture, in order");
    Comparison comparison{loaded.width, loaded.height, {}, 0, 1};
    const std::vector<int> times = PageTimes(loaded.engine);
    Laid laid;
    laid.Assemble(
        pictures, settings, loaded.width, loaded.height,
        [](const std::string& path) {
            const imaging::FileInfo info = imaging::QueryFile(path);
            return PictureSize{float(info.width), float(info.height)};
        },
        false);
    Measuring measuring(comparison, pages, progress);
    for (int i = 0; i < pages; ++i)
        measuring.Add({i, times[std::size_t(i)]}, loaded.Page(i),
                      laid.Framed(i, loaded.width, loaded.height));
    measuring.Finish();
    Summarise(comparison);
    return comparison;
}

Comparison CompareWithClip(const std::string& gif, const std::string& clip,
                           const CompareSettings& settings, const CompareProgress& progress) {
    const LoadedGif loaded(gif);
    const int pages = loaded.engine.PageCount();
    const std::vector<int> times = PageTimes(loaded.engine);
    imaging::ClipSampling sampling;
    sampling.fps = kClipSamplesASecond;
    sampling.start = settings.clipStart;
    sampling.duration = (times.back() + loaded.engine.PageDelayOf(pages - 1)) / 1000.0 +
                        kClipPastTheEnd;
    auto frames =
        std::make_shared<imaging::ClipFrames>(clip, imaging::PlanClip(clip, sampling), false);
    std::vector<int> frameTimes;
    int time = 0;
    for (const imaging::ClipPage& page : frames->Plan().pages) {
        frameTimes.push_back(time);
        time += page.delayCs * 10;
    }
    const std::string paths[] = {clip};
    const PictureSize upright{float(frames->Plan().width), float(frames->Plan().height)};
    Laid laid;
    laid.source.AddClip(frames);
    laid.Assemble(paths, settings, loaded.width, loaded.height,
                  [&](const std::string&) { return upright; }, true);
    Comparison comparison{loaded.width, loaded.height, {}, 0, 1};
    Measuring measuring(comparison, pages, progress);
    std::optional<int> laidFrame;
    imaging::RgbPicture reference;
    for (int i = 0; i < pages; ++i) {
        const int at = times[std::size_t(i)];
        const int frame = static_cast<int>(
            std::upper_bound(frameTimes.begin(), frameTimes.end(), at) - frameTimes.begin() - 1);
        // A GIF faster than its clip shows a frame on several pages: it is laid once.
        if (laidFrame != frame) {
            reference = laid.Framed(frame, loaded.width, loaded.height);
            laidFrame = frame;
        }
        const int frameMs = frameTimes[std::size_t(frame)] +
                            static_cast<int>(std::lround(settings.clipStart * 1000));
        measuring.Add({frameMs, at}, loaded.Page(i), reference);
    }
    measuring.Finish();
    Summarise(comparison);
    return comparison;
}

std::vector<int> WorstPages(const Comparison& comparison, std::size_t count) {
    std::vector<int> order;
    for (std::size_t i = 0; i < comparison.pages.size(); ++i)
        if (comparison.pages[i].meanSquaredError > 0) order.push_back(static_cast<int>(i));
    const auto worse = [&](int a, int b) {
        const ComparedPage &pa = comparison.pages[std::size_t(a)], &pb = comparison.pages[std::size_t(b)];
        if (pa.psnr != pb.psnr) return pa.psnr < pb.psnr;
        if (pa.ssim != pb.ssim) return pa.ssim < pb.ssim;
        return a < b;
    };
    count = std::min(count, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(count), order.end(), worse);
    order.resize(count);
    return order;
}

}  // namespace animation
