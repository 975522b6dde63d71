// The composed frames of one GIF file, decoded in order within a bounded window.
#include "gifloom/imaging/GifFrameSource.h"

#include <algorithm>

#include "gifloom/imaging/gif_frame_drawing.h"

namespace imaging {
namespace {

// Checkpoints hold at most this much per file; a screen larger than that has none.
constexpr std::size_t kCheckpointBudget = 24u << 20;
// The frames composed last, so that a frame asked again, or asked by a second thread a
// frame behind the first, is not decoded again.
constexpr std::size_t kWindowBudget = 8u << 20;
constexpr int kMinCheckpointDistance = 8;

}  // namespace

GifFrameSource::GifFrameSource(const std::string& path, std::shared_ptr<const GifIndex> index)
    : index_(std::move(index)),
      canvasBytes_(4 * static_cast<std::size_t>(index_->width) * index_->height),
      reader_(path) {
    const std::size_t frames = index_->frames.size();
    const std::size_t affordable = canvasBytes_ ? kCheckpointBudget / canvasBytes_ : 0;
    checkpointEvery_ =
        affordable == 0 ? 0
                        : std::max<int>(kMinCheckpointDistance,
                                        static_cast<int>((frames + affordable - 1) / affordable));
    windowFrames_ = std::clamp<std::size_t>(canvasBytes_ ? kWindowBudget / canvasBytes_ : 4, 2, 4);
    canvas_.assign(canvasBytes_, 0);
}

vips::VImage GifFrameSource::Frame(int frame) {
    std::shared_ptr<const Pixels> pixels;
    {
        std::lock_guard lock(mutex_);
        try {
            pixels = Compose(frame);
        } catch (...) {
            // A frame half drawn must not be drawn on again: start over next time.
            recent_.clear();
            Restart(0);
            throw;
        }
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels->data(), pixels->size(), Width(),
                                                       Height(), 4, VIPS_FORMAT_UCHAR);
    if (!image) throw vips::VError();
    image->Type = VIPS_INTERPRETATION_sRGB;
    return vips::VImage(image, vips::STEAL);
}

std::shared_ptr<const GifFrameSource::Pixels> GifFrameSource::Compose(int frame) {
    for (const auto& [number, pixels] : recent_) {
        if (number == frame) return pixels;
    }
    // Go on from where the decoder stands, unless a checkpoint is nearer or it is past.
    auto checkpoint = checkpoints_.upper_bound(frame);
    const int nearest = checkpoint == checkpoints_.begin() ? 0 : std::prev(checkpoint)->first;
    if (next_ > frame || nearest > next_) Restart(nearest);
    std::shared_ptr<const Pixels> pixels;
    while (next_ <= frame) pixels = DrawNext();
    return pixels;
}

void GifFrameSource::Restart(int frame) {
    if (frame == 0)
        std::fill(canvas_.begin(), canvas_.end(), 0);
    else
        canvas_ = checkpoints_.at(frame);
    next_ = frame;
}

std::shared_ptr<const GifFrameSource::Pixels> GifFrameSource::DrawNext() {
    const GifFrameInfo& frame = index_->frames[static_cast<std::size_t>(next_)];
    if (checkpointEvery_ > 0 && next_ > 0 && next_ % checkpointEvery_ == 0)
        checkpoints_.try_emplace(next_, canvas_);
    if (frame.disposal == 3) saved_ = canvas_;
    DrawGifFrame(reader_, frame, index_->globalTable,
                 Canvas{canvas_.data(), index_->width, index_->height});
    auto pixels = std::make_shared<const Pixels>(canvas_);
    recent_.emplace_back(next_, pixels);
    if (recent_.size() > windowFrames_) recent_.pop_front();
    Dispose(frame);
    ++next_;
    return pixels;
}

void GifFrameSource::Dispose(const GifFrameInfo& frame) {
    if (frame.disposal == 3) {
        canvas_.swap(saved_);
        return;
    }
    if (frame.disposal != 2) return;
    const int left = std::max(frame.left, 0), top = std::max(frame.top, 0);
    const int right = std::min(frame.left + frame.width, index_->width);
    const int bottom = std::min(frame.top + frame.height, index_->height);
    for (int y = top; y < bottom && left < right; ++y) {
        auto row = canvas_.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * index_->width + left);
        std::fill(row, row + 4 * (right - left), 0);
    }
}

}  // namespace imaging
