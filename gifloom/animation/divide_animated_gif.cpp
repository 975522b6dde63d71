// The divide job on the in-house GIF reader and PNG writer: no picture library is loaded.
#include <cstdint>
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
namespace {

// Pieces of fewer pixels in all take less time than more threads cost to start and, on a
// busy machine, to be given a core: a sticker of a few small pages is written on the calling
// thread alone.
constexpr std::uint64_t kSharedPixels = 1u << 20;

}  // namespace

DividedGif DivideAnimatedGif(const std::string& in, const PieceSink& sink,
                             const JobObserver& observer) {
    const std::shared_ptr<const imaging::GifIndex> index = imaging::OpenGif(in);
    if (index->frames.size() < 2)
        throw NotDividable(in + ": a GIF of one page; there is nothing to divide");
    auto frames = std::make_shared<imaging::GifFrameSource>(in, index);
    DividedGif divided;
    for (const imaging::GifFrameInfo& frame : index->frames)
        divided.delays.push_back(frame.delayMs);
    divided.loopCount = index->loopCount;
    if (sink.prepare) sink.prepare(frames->FrameCount());
    const std::uint64_t screen = static_cast<std::uint64_t>(index->width) * index->height;
    // A piece in flight holds its composed frame and about as much again of PNG.
    const int threads =
        screen * index->frames.size() >= kSharedPixels ? ThreadsWithin(2 * 4 * screen) : 1;
    WriteEachPiece(
        frames->FrameCount(), threads,
        [&frames]() -> PieceTaker {
            return [&frames](int i) -> PieceWrite {
                // The RGB of a frame is the frame flattened onto black, as a page is saved.
                std::shared_ptr<const std::uint8_t> rgba = frames->FramePixels(i);
                return [&frames, rgba](const FileOut& out) {
                    std::error_code error;
                    imaging::EncodePng({rgba.get(), frames->Width(), frames->Height(), 3, 4},
                                       [&](std::span<const std::uint8_t> png) {
                                           error = WriteAll(out.fd, png.data(), png.size());
                                       });
                    if (error)
                        throw imaging::ImagingError("Cannot write \"" + out.name +
                                                    "\": " + error.message() + ".");
                };
            };
        },
        sink, observer);
    return divided;
}

}  // namespace animation
