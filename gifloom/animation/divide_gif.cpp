// The divide job: every page of an animated GIF as a picture of its own.
#include "gifloom/animation/animation.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/animation/write_pieces.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "gifloom/imaging/engine/query_file.h"

namespace animation {

DividedGif DivideGif(const std::string& in, const PieceSink& sink, const JobObserver& observer) {
    if (imaging::IsGifFile(in)) return DivideAnimatedGif(in, sink, observer);
    // Anything else is refused, in the words of the reader that knows its format.
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!IsAnimatedGif(info.pageCount, info.formatCode))
        throw NotDividable(in + (info.formatCode == imaging::kFormatGif
                                     ? ": a GIF of one page; there is nothing to divide"
                                     : ": not a GIF; divide takes an animated GIF"));
    // A GIF whose head changed since it was looked at.
    return DivideAnimatedGif(in, sink, observer);
}

}  // namespace animation
