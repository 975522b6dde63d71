// Each page's canvas as rendered, handed from its worker to the worker of the page after it.
#include "gifloom/imaging/gif/gif_canvas_board.h"

namespace imaging {

void CanvasBoard::Post(std::size_t page, SharedCanvas canvas) {
    {
        std::lock_guard lock(mutex_);
        canvases_[page] = std::move(canvas);
        posted_[page] = true;
    }
    changed_.notify_all();
}

SharedCanvas CanvasBoard::Take(std::size_t page) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return posted_[page] || stopped_; });
    return std::move(canvases_[page]);
}

void CanvasBoard::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace imaging
