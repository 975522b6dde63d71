// Writing a divide job's pieces, each a picture of its own, on two threads.
#pragma once

#include <functional>
#include <vector>

#include "gifloom/animation/animation.h"

namespace animation {

// Writes piece i into the file it is given; each thread makes its own with MakePieceWriter.
using PieceWriter = std::function<void(int index, const FileOut& out)>;
using MakePieceWriter = std::function<PieceWriter()>;

// Writes every piece from 0 to total - 1 through sink.place(i, ...). With shared, two
// threads each take the next piece in order; the first failure stops both, and is thrown
// once both have stopped. Progress is told from the calling thread.
void WriteEachPiece(int total, bool shared, const MakePieceWriter& makeWriter,
                    const PieceSink& sink, const JobObserver& observer);

// Writes the picture of handles[i] as a lossless picture through sink.place(i, ...), for
// every i, as WriteEachPiece.
void WritePieces(const std::vector<long>& handles, const PieceSink& sink,
                 const JobObserver& observer);

// The divide job on the in-house GIF reader and PNG writer alone, for a file that starts
// with a GIF's signature. Throws as DivideGif.
DividedGif DivideAnimatedGif(const std::string& in, const PieceSink& sink,
                             const JobObserver& observer = {});

}  // namespace animation
