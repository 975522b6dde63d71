// The divide job: every page of an animated GIF as a picture of its own.
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"

namespace animation {
namespace {

// Pages are written by two threads: composing a frame waits for the frame before it, but
// encoding it does not. Each thread takes the next page in order, so the frame source's
// window of recent frames serves the thread a page behind. The first failure stops both.
void WritePages(const std::vector<long>& handles, const PieceSink& sink,
                const JobObserver& observer) {
    const int total = static_cast<int>(handles.size());
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&](bool showsProgress) {
        imaging::PictureEngine page;
        for (int i = next++; i < total && !failed; i = next++) {
            try {
                page.SetPictureHandle(handles[static_cast<std::size_t>(i)]);
                sink.place(i, [&page](const std::string& path) {
                    page.SaveToFile(path, imaging::kSavePng, 24);
                });
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
            ++done;
            if (showsProgress && observer.progress)
                observer.progress(Stage::kDividing, done, total);
        }
    };
    std::thread helper(work, false);
    work(true);
    helper.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace

DividedGif DivideGif(const std::string& in, const PieceSink& sink, const JobObserver& observer) {
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!IsAnimatedGif(info.pageCount, info.formatCode))
        throw NotDividable(in + (info.formatCode == imaging::kFormatGif
                                     ? ": a GIF of one page; there is nothing to divide"
                                     : ": not a GIF; divide takes an animated GIF"));
    imaging::PictureEngine gif;
    gif.LoadFromFile(in);
    DividedGif divided;
    std::vector<long> handles;
    for (int i = 0; i < gif.PageCount(); ++i) {
        gif.SetActivePage(i);
        handles.push_back(gif.PictureHandle());
        divided.delays.push_back(gif.PageDelay());
    }
    if (sink.prepare) sink.prepare(gif.PageCount());
    WritePages(handles, sink, observer);
    return divided;
}

}  // namespace animation
