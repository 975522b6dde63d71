// Writing a divide job's pieces on two threads, whatever the pieces are made of.
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "gifloom/animation/write_pieces.h"

namespace animation {

// Encoding a piece does not wait for any other piece, so two threads halve the time on two
// cores. Each thread takes the next piece in order, so a source that composes its pictures
// one after the other (a GIF's frames) serves the thread a piece behind from its window of
// recent pictures.
void WriteEachPiece(int total, bool shared, const MakePieceWriter& makeWriter,
                    const PieceSink& sink, const JobObserver& observer) {
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    int shown = 0;  // the count last told, by the calling thread
    auto work = [&](bool showsProgress) {
        try {
            const PieceWriter write = makeWriter();
            for (int i = next++; i < total && !failed; i = next++) {
                try {
                    sink.place(i, [&](const FileOut& out) { write(i, out); });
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
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    if (shared && total > 1) {
        std::thread helper(work, false);
        work(true);
        helper.join();
    } else {
        work(true);
    }
    if (error) std::rethrow_exception(error);
    // The helper may have written the last pieces, or all of them, after the calling thread's
    // last count: the count ends at the total all the same.
    if (observer.progress && shown != total) observer.progress(Stage::kDividing, total, total);
}

}  // namespace animation
