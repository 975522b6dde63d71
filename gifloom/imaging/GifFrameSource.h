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

#include "gifloom/imaging/gif_file_reader.h"
#include "gifloom/imaging/gif_index.h"

namespace imaging {

// Shared by the pages of a loaded GIF and by every copy of them. Frame i is composed from
// the frame before it, so only what disposal needs is kept (the canvas and the one saved
// for "restore to previous"), the last few frames composed, and a few checkpoints that
// spare a jump back from decoding from frame 0; all of it within a fixed budget whatever
// the frame count. Areas cleared by disposal 2 are transparent, as in browsers.
// Thread-safe: one decoder, guarded.
class GifFrameSource {
public:
    // Throws ImagingError when path cannot be opened.
    GifFrameSource(const std::string& path, std::shared_ptr<const GifIndex> index);
    GifFrameSource(const GifFrameSource&) = delete;
    GifFrameSource& operator=(const GifFrameSource&) = delete;

    int FrameCount() const { return static_cast<int>(index_->frames.size()); }
    int Width() const { return index_->width; }
    int Height() const { return index_->height; }
    int DelayMsOf(int frame) const {
        return index_->frames[static_cast<std::size_t>(frame)].delayMs;
    }

    // Frame (0 to FrameCount() - 1) composed on the screen, as 8-bit sRGB with alpha.
    vips::VImage Frame(int frame);

private:
    using Pixels = std::vector<std::uint8_t>;
    std::shared_ptr<const Pixels> Compose(int frame);
    std::shared_ptr<const Pixels> DrawNext();
    void Restart(int frame);
    void Dispose(const GifFrameInfo& frame);

    std::shared_ptr<const GifIndex> index_;
    std::size_t canvasBytes_;
    int checkpointEvery_;  // 0: no checkpoints
    std::size_t windowFrames_;

    std::mutex mutex_;  // guards everything below
    GifFileReader reader_;
    int next_ = 0;  // the frame that canvas_ is ready to have drawn on it
    Pixels canvas_;
    Pixels saved_;                       // the canvas before a frame of disposal 3 was drawn
    std::map<int, Pixels> checkpoints_;  // frame -> canvas ready for it
    std::deque<std::pair<int, std::shared_ptr<const Pixels>>> recent_;
};

}  // namespace imaging
