// The composed frames of one GIF file, decoded in order within a bounded window.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/gif/gif_file_reader.h"
#include "gifloom/imaging/gif/gif_index.h"

namespace imaging {

// Shared by the pages of a loaded GIF and by every copy of them. Frame i is composed from
// the frame before it, so only what disposal needs is kept (the canvas, and the one saved
// for "restore to previous" while such a frame is shown), the last few frames composed,
// and a few checkpoints that spare a jump back from decoding from frame 0. The canvas is
// the one screen-sized buffer held for sure; the window and the checkpoints stay within
// fixed budgets, so a big screen has none of them, whatever the frame count. The buffers of
// frames no longer shown are kept for the next ones, as many as the window holds. A frame
// handed out is the caller's: it is not copied again. Areas cleared by disposal 2 are
// transparent, as in browsers. Thread-safe: one decoder, guarded.
// Between its uses a source holds no descriptor: the file is opened again by its name for
// each frame asked for, and read only while the name still names the file first opened.
// Once its last frame is composed it holds no pixels either, so that thousands of GIFs
// waiting to be drawn cost their indexes only.
// Where the frames' buffers come from: take returns nullptr when memory runs out.
struct FrameMemory {
    void* (*take)(std::size_t bytes);
    void (*give)(void* buffer);
};
// Plain heap memory, for a program without the picture library.
FrameMemory HeapFrameMemory();
// Memory that the picture library counts, for frames that become its images.
FrameMemory PictureLibraryFrameMemory();

class GifFrameSource {
public:
    // Throws ImagingError when path cannot be opened.
    GifFrameSource(const std::string& path, std::shared_ptr<const GifIndex> index,
                   FrameMemory memory = HeapFrameMemory());
    // The file already open as descriptor (path names it in messages), read through a
    // duplicate of its own for as long as the source lives.
    GifFrameSource(int descriptor, const std::string& path, std::shared_ptr<const GifIndex> index,
                   FrameMemory memory = HeapFrameMemory());
    GifFrameSource(const GifFrameSource&) = delete;
    GifFrameSource& operator=(const GifFrameSource&) = delete;

    int FrameCount() const { return static_cast<int>(index_->frames.size()); }
    int Width() const { return index_->width; }
    int Height() const { return index_->height; }
    int DelayMsOf(int frame) const {
        return index_->frames[static_cast<std::size_t>(frame)].delayMs;
    }

    // Frame (0 to FrameCount() - 1) composed on the screen, as 8-bit sRGB with alpha.
    // Throws ImagingError naming the file when memory runs out. Defined beside the picture
    // library (gif_frame_image.cpp): the rest of the source runs without it.
    vips::VImage Frame(int frame);
    // The same frame's samples, 4 * Width() * Height() bytes, without a picture library
    // image around them. A pixel that no frame has drawn is (0, 0, 0, 0), so the RGB
    // samples alone are already the frame flattened onto black. Throws as Frame.
    std::shared_ptr<const std::uint8_t> FramePixels(int frame);

    // The bytes of pixels this source holds itself, frames handed out and still held
    // by callers aside.
    std::size_t HeldBytes();

private:
    using Pixels = std::vector<std::uint8_t>;
    struct Composed;  // a frame as handed out
    class Spares;     // buffers of frames no longer shown, for the frames to come
    std::shared_ptr<const Composed> Compose(int frame);
    std::shared_ptr<const Composed> DrawNext();
    void Restart(int frame);
    void Dispose(const GifFrameInfo& frame);
    // The reader over the file first opened, opened again by its name when needed.
    GifFileReader& Reader();
    // Lets go of the descriptor, and of the pixels too once no frame is left to draw.
    void Rest();
    // Remembers which file reader reads, and lets it go.
    void Identify(const GifFileReader& reader);

    [[noreturn]] void OutOfMemory() const;
    // The window and the checkpoints the screen's size affords, and the first buffers.
    void Budget(FrameMemory memory);

    std::string path_;
    std::shared_ptr<const GifIndex> index_;
    std::size_t canvasBytes_;
    int checkpointEvery_;  // 0: no checkpoints
    std::size_t windowFrames_;
    std::shared_ptr<Spares> spares_;  // as many as the window holds, and no more

    dev_t device_ = 0;  // of the file first opened
    ino_t inode_ = 0;

    std::mutex mutex_;  // guards everything below
    std::unique_ptr<GifFileReader> reader_;  // only while a frame is composed
    int next_ = 0;  // the frame that canvas_ is ready to have drawn on it
    Pixels canvas_;
    Pixels saved_;                       // the canvas before a frame of disposal 3 was drawn
    std::map<int, Pixels> checkpoints_;  // frame -> canvas ready for it
    std::deque<std::pair<int, std::shared_ptr<const Composed>>> recent_;
    // The frame composed last while the canvas still shows it: a frame that draws
    // nothing and leaves the canvas as it was is the same picture, not another copy.
    std::weak_ptr<const Composed> unchanged_;
};

}  // namespace imaging
