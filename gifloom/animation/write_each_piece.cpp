// Writing a divide job's pieces on the run's workers, whatever the pieces are made of.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "gifloom/animation/write_pieces.h"
#include "platform/worker_count.h"

namespace animation {

int ThreadsWithin(std::uint64_t pieceBytes) {
    return int(std::clamp<std::uint64_t>(
        kPiecesInFlightBytes / std::max<std::uint64_t>(pieceBytes, 1), 1, kMaxWorkers));
}

// Encoding a piece does not wait for any other piece, so the threads share the time. Each
// thread takes the next piece in order and makes it ready before the next thread may take
// one, so a source that composes its pictures one after the other composes each once.
void WriteEachPiece(int total, int threads, const MakePieceTaker& makeTaker, const PieceSink& sink,
                    const JobObserver& observer) {
    std::mutex orderMutex;  // the order of taking, and the first error
    int next = 0;
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    int shown = 0;  // the count last told, by the calling thread
    const auto fail = [&] {
        std::lock_guard lock(orderMutex);
        if (!error) error = std::current_exception();
        failed = true;
    };
    auto work = [&](bool showsProgress) {
        try {
            const PieceTaker take = makeTaker();
            for (;;) {
                int i;
                PieceWrite write;
                {
                    std::lock_guard lock(orderMutex);
                    if (next >= total || failed) return;
                    i = next++;
                    try {
                        write = take(i);
                    } catch (...) {
                        if (!error) error = std::current_exception();
                        failed = true;
                        return;
                    }
                }
                try {
                    sink.place(i, write);
                } catch (...) {
                    fail();
                }
                ++done;
                if (showsProgress && observer.progress) {
                    shown = done;
                    observer.progress(Stage::kDividing, shown, total);
                }
            }
        } catch (...) {
            fail();
        }
    };
    const int helpers = std::min({threads, WorkerCount(), total}) - 1;
    std::vector<std::thread> started;
    for (int h = 0; h < helpers; ++h) {
        try {
            started.emplace_back(work, false);
        } catch (const std::system_error&) {
            break;  // fewer threads still write every piece
        }
    }
    work(true);
    for (std::thread& thread : started) thread.join();
    if (error) std::rethrow_exception(error);
    // The helpers may have written the last pieces, or all of them, after the calling
    // thread's last count: the count ends at the total all the same.
    if (observer.progress && shown != total) observer.progress(Stage::kDividing, total, total);
}

}  // namespace animation
