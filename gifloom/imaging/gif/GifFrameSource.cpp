// The composed frames of one GIF file, decoded in order within a bounded window.
#include "gifloom/imaging/gif/GifFrameSource.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/gif/gif_frame_drawing.h"

namespace imaging {
namespace {

// Checkpoints hold at most this much per file; a screen larger than that has none.
constexpr std::size_t kCheckpointBudget = 24u << 20;
// The frames composed last, so that a frame asked again, or asked by a second thread a
// frame behind the first, is not decoded again.
constexpr std::size_t kWindowBudget = 8u << 20;
constexpr int kMinCheckpointDistance = 8;
constexpr std::size_t kMaxWindowFrames = 4;

}  // namespace

// A frame's buffer comes from memory the kernel has already handed over: a fresh one would
// be faulted in and zeroed for every frame, which costs more than composing it.
class GifFrameSource::Spares {
public:
    Spares(std::size_t bytes, std::size_t kept, FrameMemory memory)
        : bytes_(std::max<std::size_t>(bytes, 1)), kept_(kept), memory_(memory) {
        free_.reserve(kept_);
    }
    // While the source rests, buffers given back are freed rather than kept.
    void Keep(bool keep) {
        std::vector<std::uint8_t*> freed;
        {
            std::lock_guard lock(mutex_);
            keeping_ = keep;
            if (!keep) freed.swap(free_), free_.reserve(kept_);
        }
        for (std::uint8_t* buffer : freed) memory_.give(buffer);
    }
    ~Spares() {
        for (std::uint8_t* buffer : free_) memory_.give(buffer);
    }
    Spares(const Spares&) = delete;
    Spares& operator=(const Spares&) = delete;

    std::uint8_t* Take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::uint8_t* buffer = free_.back();
                free_.pop_back();
                return buffer;
            }
        }
        auto* buffer = static_cast<std::uint8_t*>(memory_.take(bytes_));
        if (!buffer) throw std::bad_alloc();
        return buffer;
    }
    void Give(std::uint8_t* buffer) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (keeping_ && free_.size() < kept_) return free_.push_back(buffer);  // reserved
        }
        memory_.give(buffer);
    }
    std::size_t HeldBytes() {
        std::lock_guard lock(mutex_);
        return free_.size() * bytes_;
    }

private:
    const std::size_t bytes_;
    const std::size_t kept_;
    const FrameMemory memory_;
    std::mutex mutex_;
    bool keeping_ = true;
    std::vector<std::uint8_t*> free_;
};

// A copy of the canvas in memory that the picture library counts: its operation cache
// keeps the frames its operations read alive, and lets them go only when it sees what
// they weigh.
struct GifFrameSource::Composed {
    Composed(const Pixels& canvas, std::shared_ptr<Spares> from)
        : size(canvas.size()), data(from->Take()), spares(std::move(from)) {
        std::copy(canvas.begin(), canvas.end(), data);
    }
    ~Composed() { spares->Give(data); }
    Composed(const Composed&) = delete;
    Composed& operator=(const Composed&) = delete;

    std::size_t size;
    std::uint8_t* data;
    std::shared_ptr<Spares> spares;
};

FrameMemory HeapFrameMemory() {
    return {std::malloc, std::free};
}

GifFrameSource::GifFrameSource(const std::string& path, std::shared_ptr<const GifIndex> index,
                               FrameMemory memory)
    : path_(path),
      index_(std::move(index)),
      canvasBytes_(4 * static_cast<std::size_t>(index_->width) * index_->height) {
    Identify(GifFileReader(path));
    Budget(memory);
}

GifFrameSource::GifFrameSource(int descriptor, const std::string& path,
                               std::shared_ptr<const GifIndex> index, FrameMemory memory)
    : path_(path),
      index_(std::move(index)),
      canvasBytes_(4 * static_cast<std::size_t>(index_->width) * index_->height) {
    Identify(GifFileReader(descriptor, path));
    Budget(memory);
}

void GifFrameSource::Identify(const GifFileReader& reader) {
    device_ = reader.Device();
    inode_ = reader.Inode();
}

GifFileReader& GifFrameSource::Reader() {
    if (!reader_) {
        auto reader = std::make_unique<GifFileReader>(path_);
        if (reader->Device() != device_ || reader->Inode() != inode_)
            throw ImagingError("The file \"" + path_ +
                               "\" was replaced by another since it was opened.");
        reader_ = std::move(reader);
    }
    return *reader_;
}

void GifFrameSource::Rest() {
    reader_.reset();
    if (next_ < FrameCount()) return;
    // The last frame is drawn: a frame asked for again is composed afresh.
    recent_.clear();
    checkpoints_.clear();
    unchanged_.reset();
    Pixels().swap(canvas_);
    Pixels().swap(saved_);
    next_ = 0;
    spares_->Keep(false);
}

void GifFrameSource::Budget(FrameMemory memory) {
    const std::size_t frames = index_->frames.size();
    const std::size_t affordable = canvasBytes_ ? kCheckpointBudget / canvasBytes_ : 0;
    checkpointEvery_ =
        affordable == 0 ? 0
                        : std::max<int>(kMinCheckpointDistance,
                                        static_cast<int>((frames + affordable - 1) / affordable));
    // The budget holds: a screen too big for it has no window at all.
    windowFrames_ =
        std::min(kMaxWindowFrames, canvasBytes_ ? kWindowBudget / canvasBytes_ : kMaxWindowFrames);
    try {
        spares_ = std::make_shared<Spares>(canvasBytes_, windowFrames_, memory);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

void GifFrameSource::OutOfMemory() const {
    throw ImagingError("There is not enough memory for a " + std::to_string(Width()) + "x" +
                       std::to_string(Height()) + " picture to show \"" + path_ + "\".");
}

std::shared_ptr<const std::uint8_t> GifFrameSource::FramePixels(int frame) {
    std::lock_guard lock(mutex_);
    try {
        spares_->Keep(true);
        const std::shared_ptr<const Composed> pixels = Compose(frame);
        Rest();
        return {pixels, pixels->data};
    } catch (...) {
        reader_.reset();
        // A frame half drawn must not be drawn on again: start over next time.
        recent_.clear();
        checkpoints_.clear();
        unchanged_.reset();
        try {
            Restart(0);
        } catch (const std::bad_alloc&) {
            next_ = 0;
            canvas_.clear();
        }
        try {
            throw;
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }
}

std::size_t GifFrameSource::HeldBytes() {
    std::lock_guard lock(mutex_);
    std::size_t held = canvas_.capacity() + saved_.capacity();
    for (const auto& [number, pixels] : checkpoints_) held += pixels.capacity();
    for (const auto& [number, pixels] : recent_) held += pixels->size;
    return held + spares_->HeldBytes();
}

std::shared_ptr<const GifFrameSource::Composed> GifFrameSource::Compose(int frame) {
    for (const auto& [number, pixels] : recent_) {
        if (number == frame) return pixels;
    }
    // Go on from where the decoder stands, unless a checkpoint is nearer or it is past.
    auto checkpoint = checkpoints_.upper_bound(frame);
    const int nearest = checkpoint == checkpoints_.begin() ? 0 : std::prev(checkpoint)->first;
    if (next_ > frame || nearest > next_ || canvas_.size() != canvasBytes_) Restart(nearest);
    std::shared_ptr<const Composed> pixels;
    while (next_ <= frame) pixels = DrawNext();
    return pixels;
}

void GifFrameSource::Restart(int frame) {
    unchanged_.reset();
    if (frame == 0)
        canvas_.assign(canvasBytes_, 0);
    else
        canvas_ = checkpoints_.at(frame);
    next_ = frame;
}

namespace {

// Whether frame puts no pixel on a width x height screen.
bool DrawsNothing(const GifFrameInfo& frame, int width, int height) {
    return frame.width <= 0 || frame.height <= 0 || frame.left >= width || frame.top >= height;
}

}  // namespace

std::shared_ptr<const GifFrameSource::Composed> GifFrameSource::DrawNext() {
    const GifFrameInfo& frame = index_->frames[static_cast<std::size_t>(next_)];
    if (checkpointEvery_ > 0 && next_ > 0 && next_ % checkpointEvery_ == 0)
        checkpoints_.try_emplace(next_, canvas_);
    std::shared_ptr<const Composed> pixels;
    if (DrawsNothing(frame, index_->width, index_->height)) pixels = unchanged_.lock();
    if (!pixels) {
        if (frame.disposal == 3) saved_ = canvas_;
        DrawGifFrame(Reader(), frame, index_->globalTable,
                     Canvas{canvas_.data(), index_->width, index_->height});
        pixels = std::make_shared<const Composed>(canvas_, spares_);
    }
    if (windowFrames_ > 0) {
        recent_.emplace_back(next_, pixels);
        if (recent_.size() > windowFrames_) recent_.pop_front();
    }
    unchanged_ = pixels;
    Dispose(frame);
    ++next_;
    return pixels;
}

void GifFrameSource::Dispose(const GifFrameInfo& frame) {
    if (frame.disposal == 3) {
        // A frame that drew nothing saved nothing: the canvas is as it was.
        if (saved_.empty()) return;
        canvas_.swap(saved_);
        Pixels().swap(saved_);
        unchanged_.reset();
        return;
    }
    if (frame.disposal != 2) return;
    const int left = std::max(frame.left, 0), top = std::max(frame.top, 0);
    const int right = std::min(frame.left + frame.width, index_->width);
    const int bottom = std::min(frame.top + frame.height, index_->height);
    if (left < right && top < bottom) unchanged_.reset();
    for (int y = top; y < bottom && left < right; ++y) {
        auto row = canvas_.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * index_->width + left);
        std::fill(row, row + 4 * (right - left), 0);
    }
}

}  // namespace imaging
