// Writing a divide job's pieces, each a picture of its own, on two threads.
#include "gifloom/animation/write_pieces.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "gifloom/imaging/engine/PictureEngine.h"

namespace animation {

// Encoding a piece does not wait for any other piece, so two threads halve the time on two
// cores. Each thread takes the next piece in order, so a source that composes its pictures
// one after the other (a GIF's frames) serves the thread a piece behind from its window of
// recent pictures.
void WritePieces(const std::vector<long>& handles, const PieceSink& sink,
                 const JobObserver& observer) {
    const int total = static_cast<int>(handles.size());
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    int shown = 0;  // the count last told, by the calling thread
    auto work = [&](bool showsProgress) {
        imaging::PictureEngine piece;
        for (int i = next++; i < total && !failed; i = next++) {
            try {
                piece.SetPictureHandle(handles[static_cast<std::size_t>(i)]);
                sink.place(
                    i, [&piece](const FileOut& out) { piece.SaveTo(out, imaging::kSavePng, 24); });
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
            ++done;
            if (showsProgress && observer.progress) {
                shown = done;
                observer.progress(Stage::kDividing, shown, total);
            }
        }
    };
    std::thread helper(work, false);
    work(true);
    helper.join();
    if (error) std::rethrow_exception(error);
    // The helper may have written the last pieces, or all of them, after the calling thread's
    // last count: the count ends at the total all the same.
    if (observer.progress && shown != total) observer.progress(Stage::kDividing, total, total);
}

}  // namespace animation
