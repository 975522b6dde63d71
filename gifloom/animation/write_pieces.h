// Writing a divide job's pieces, each a picture of its own, on two threads.
#pragma once

#include <vector>

#include "gifloom/animation/animation.h"

namespace animation {

// Writes the picture of handles[i] as a lossless picture through sink.place(i, ...), for
// every i. Two threads each take the next piece in order; the first failure stops both, and
// is thrown once both have stopped. Progress is told from the calling thread.
void WritePieces(const std::vector<long>& handles, const PieceSink& sink,
                 const JobObserver& observer);

}  // namespace animation
