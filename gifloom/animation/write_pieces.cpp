// Writing a divide job's pictures, each a lossless picture of its own, on two threads.
#include "gifloom/animation/write_pieces.h"

#include <memory>

#include "gifloom/imaging/engine/PictureEngine.h"

namespace animation {

void WritePieces(const std::vector<long>& handles, const PieceSink& sink,
                 const JobObserver& observer) {
    WriteEachPiece(
        static_cast<int>(handles.size()), true,
        [&handles]() -> PieceWriter {
            auto piece = std::make_shared<imaging::PictureEngine>();
            return [piece, &handles](int i, const FileOut& out) {
                piece->SetPictureHandle(handles[static_cast<std::size_t>(i)]);
                piece->SaveTo(out, imaging::kSavePng, 24);
            };
        },
        sink, observer);
}

}  // namespace animation
