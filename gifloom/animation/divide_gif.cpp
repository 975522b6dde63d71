// The divide job: every page of an animated GIF as a picture of its own.
#include "gifloom/animation/animation.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/animation/write_pieces.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"

namespace animation {

DividedGif DivideGif(const std::string& in, const PieceSink& sink, const JobObserver& observer) {
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!IsAnimatedGif(info.pageCount, info.formatCode))
        throw NotDividable(in + (info.formatCode == imaging::kFormatGif
                                     ? ": a GIF of one page; there is nothing to divide"
                                     : ": not a GIF; divide takes an animated GIF"));
    imaging::PictureEngine gif;
    gif.LoadFromFile(in);
    DividedGif divided;
    divided.loopCount = info.loopCount;
    std::vector<long> handles;
    for (int i = 0; i < gif.PageCount(); ++i) {
        gif.SetActivePage(i);
        handles.push_back(gif.PictureHandle());
        divided.delays.push_back(gif.PageDelay());
    }
    if (sink.prepare) sink.prepare(gif.PageCount());
    WritePieces(handles, sink, observer);
    return divided;
}

}  // namespace animation
