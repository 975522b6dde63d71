// Writing a divide job's pictures, each a lossless picture of its own, on the run's workers.
#include "gifloom/animation/write_pieces.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "platform/worker_count.h"

namespace animation {

void WritePieces(const std::vector<long>& handles, int width, int height, const PieceSink& sink,
                 const JobObserver& observer) {
    // A piece in flight holds its RGB and about as much again in libvips's buffers.
    const int threads = ThreadsWithin(2 * 3 * std::uint64_t(std::max(width, 1)) *
                                      std::uint64_t(std::max(height, 1)));
    const int total = static_cast<int>(handles.size());
    imaging::ShareCoresAmong(std::min({threads, WorkerCount(), std::max(total, 1)}));
    WriteEachPiece(
        total, threads,
        [&handles]() -> PieceTaker {
            auto piece = std::make_shared<imaging::PictureEngine>();
            return [piece, &handles](int i) -> PieceWrite {
                const long handle = handles[static_cast<std::size_t>(i)];
                return [piece, handle](const FileOut& out) {
                    piece->SetPictureHandle(handle);
                    piece->SaveTo(out, imaging::kSavePng, 24);
                };
            };
        },
        sink, observer);
}

}  // namespace animation
