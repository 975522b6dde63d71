// The divide job on the in-house GIF reader and PNG writer: no picture library is loaded.
#include <memory>
#include <span>
#include <system_error>

#include "gifloom/animation/write_pieces.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "gifloom/imaging/engine/png_writer.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "platform/write_all.h"

namespace animation {

DividedGif DivideAnimatedGif(const std::string& in, const PieceSink& sink,
                             const JobObserver& observer) {
    const std::shared_ptr<const imaging::GifIndex> index = imaging::OpenGif(in);
    if (index->frames.size() < 2)
        throw NotDividable(in + ": a GIF of one page; there is nothing to divide");
    auto frames = std::make_shared<imaging::GifFrameSource>(in, index);
    DividedGif divided;
    for (const imaging::GifFrameInfo& frame : index->frames) divided.delays.push_back(frame.delayMs);
    divided.loopCount = index->loopCount;
    if (sink.prepare) sink.prepare(frames->FrameCount());
    WriteEachPiece(
        frames->FrameCount(),
        [&frames]() -> PieceWriter {
            return [&frames](int i, const FileOut& out) {
                // The RGB of a frame is the frame flattened onto black, as a page is saved.
                const std::shared_ptr<const std::uint8_t> rgba = frames->FramePixels(i);
                std::error_code error;
                imaging::EncodePng({rgba.get(), frames->Width(), frames->Height(), 3, 4},
                                   [&](std::span<const std::uint8_t> png) {
                                       error = WriteAll(out.fd, png.data(), png.size());
                                   });
                if (error)
                    throw imaging::ImagingError("Cannot write \"" + out.name +
                                                "\": " + error.message() + ".");
            };
        },
        sink, observer);
    return divided;
}

}  // namespace animation
