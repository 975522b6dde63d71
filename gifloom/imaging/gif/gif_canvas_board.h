// Each page's canvas as rendered, handed from its worker to the worker of the page after it.
#pragma once

#include <libimagequant.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {

using SharedCanvas = std::shared_ptr<const std::vector<liq_color>>;

// The page after a page chooses its palette for what changed from it, whichever thread
// renders either; so that its bytes never depend on the threads, it always waits for the
// page before. A page that could not be rendered posts none.
class CanvasBoard {
public:
    explicit CanvasBoard(std::size_t pages) : canvases_(pages), posted_(pages, false) {}

    void Post(std::size_t page, SharedCanvas canvas);
    // Waits for page's canvas and lets go of it: only the page after takes it. None when the
    // page could not be rendered or the work stops.
    SharedCanvas Take(std::size_t page);
    // Ends every wait: the file is not being finished.
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SharedCanvas> canvases_;
    std::vector<bool> posted_;
    bool stopped_ = false;
};

// Posts none for the page when it leaves scope without having posted its canvas.
class CanvasPost {
public:
    CanvasPost(CanvasBoard* board, std::size_t page) : board_(board), page_(page) {}
    ~CanvasPost() {
        if (board_) board_->Post(page_, nullptr);
    }
    CanvasPost(const CanvasPost&) = delete;
    CanvasPost& operator=(const CanvasPost&) = delete;

    void Post(SharedCanvas canvas) {
        if (board_) board_->Post(page_, std::move(canvas));
        board_ = nullptr;
    }

private:
    CanvasBoard* board_;
    std::size_t page_;
};

}  // namespace imaging
