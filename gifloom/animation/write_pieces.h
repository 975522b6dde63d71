// Writing a divide job's pieces, each a picture of its own, on the run's workers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gifloom/animation/animation.h"

namespace animation {

// The pieces being written at once hold at most about this much (one piece at least),
// whatever the number of workers.
inline constexpr std::uint64_t kPiecesInFlightBytes = 128u << 20;

// Writes a piece that Take made ready into the file it is given.
using PieceWrite = std::function<void(const FileOut& out)>;
// Makes piece index ready to be written. The threads call it in piece order, one at a time,
// so that a source that composes its pictures one after the other (a GIF's frames) makes
// each of them once; the writing goes on outside that order.
using PieceTaker = std::function<PieceWrite(int index)>;
// Each thread makes its own taker with this.
using MakePieceTaker = std::function<PieceTaker()>;

// Writes every piece from 0 to total - 1 through sink.place(i, ...) on at most threads
// threads (the run's worker count bounds it too); the first failure stops them all, and is
// thrown once all have stopped. Progress is told from the calling thread.
void WriteEachPiece(int total, int threads, const MakePieceTaker& makeTaker, const PieceSink& sink,
                    const JobObserver& observer);

// The threads that kPiecesInFlightBytes affords pieces of pieceBytes bytes each; 1 at least.
int ThreadsWithin(std::uint64_t pieceBytes);

// Writes the picture of handles[i] as a lossless picture through sink.place(i, ...), for
// every i, as WriteEachPiece; width x height bounds every picture's size.
void WritePieces(const std::vector<long>& handles, int width, int height, const PieceSink& sink,
                 const JobObserver& observer);

// The divide job on the in-house GIF reader and PNG writer alone, for a file that starts
// with a GIF's signature. Throws as DivideGif.
DividedGif DivideAnimatedGif(const std::string& in, const PieceSink& sink,
                             const JobObserver& observer = {});

}  // namespace animation
