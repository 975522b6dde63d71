// CLead: the imaging control, a widget that shows and plays the pages of one engine.
#include "gifloom/imaging/control/Lead.h"

#include <QPainter>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include <vips/vips8>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"

namespace {

// Browsers show a frame delay under 20 ms (0 included) for 100 ms, and so do we: an
// animation made for the web plays at the speed people know, and a page interval of 0
// never turns the timer into a busy loop.
constexpr int kShortestDelayMs = 20;
constexpr int kDelayForShortMs = 100;
// Pages drawn at the view's size are kept for playing, up to this many bytes.
constexpr qsizetype kCacheBytes = 64 << 20;

// libvips's own text for its last failure, which it ends with a newline; the text is
// cleared so that it does not run into the next failure's.
std::string LibraryMessage(const vips::VError& error) {
    std::string message = error.what();
    vips_error_clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message.empty() ? "The picture library failed." : message;
}

// Runs work, letting only ImagingError out: the editor catches that and nothing else, so
// whatever else the engine lets through (libvips, memory) is turned into one here.
template <typename Work>
decltype(auto) OnlyImagingErrors(Work&& work) {
    try {
        return work();
    } catch (const imaging::ImagingError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw imaging::ImagingError("Out of memory.");
    } catch (const vips::VError& e) {
        throw imaging::ImagingError(LibraryMessage(e));
    } catch (const std::exception& e) {
        throw imaging::ImagingError(e.what());
    }
}

}  // namespace

CLead::CLead(QWidget* parent) : QWidget(parent) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { ShowNextPage(); });
}

short CLead::LoadFromFile(const std::string& path, int, int, int) {
    return OnlyImagingErrors([&] {
        engine_.LoadFromFile(path);
        engine_.SetCanvasWidth(0);
        engine_.SetCanvasHeight(0);
        viewRect_ = viewClip_ = QRectF();
        if (isVisible()) {
            // The control on screen draws the picture now, at the size it will be shown, so
            // that a picture whose data is corrupt fails its load, not a later repaint.
            // Hidden controls stay lazy: assembly reads each picture once, at its page size.
            try {
                PageImage(0, FittedSize(engine_.PageWidthOf(0), engine_.PageHeightOf(0)));
            } catch (...) {
                engine_.SetPictureHandle(0);
                PagesChanged();
                throw;
            }
        }
        PagesChanged();
        return short{0};
    });
}

short CLead::QueryFile(const std::string& path, int) {
    const imaging::FileInfo info = OnlyImagingErrors([&] { return imaging::QueryFile(path); });
    filePageCount_ = static_cast<short>(std::min(info.pageCount, 32767));
    fileWidth_ = static_cast<float>(info.width);
    fileHeight_ = static_cast<float>(info.height);
    fileFormatCode_ = static_cast<short>(info.formatCode);
    return 0;
}

short CLead::SaveToFile(const std::string& path, int format, int bits, int, int) {
    OnlyImagingErrors([&] { engine_.SaveToFile(path, format, bits); });
    return 0;
}

short CLead::ConvertColors(int bits, int, int, int) {
    OnlyImagingErrors([&] {
        engine_.ConvertColors(bits);
        PagesChanged();
    });
    return 0;
}

short CLead::ResizePicture(int width, int height, int) {
    OnlyImagingErrors([&] {
        engine_.ResizePicture(width, height);
        PagesChanged();
    });
    return 0;
}

short CLead::CropPicture(float left, float top, float width, float height) {
    OnlyImagingErrors([&] {
        engine_.CropPicture(left, top, width, height);
        PagesChanged();
    });
    return 0;
}

short CLead::InsertPage(int index, long handle) {
    OnlyImagingErrors([&] {
        engine_.InsertPage(index, handle);
        PagesChanged();
    });
    return 0;
}

short CLead::SetFormatOption(const std::string&) {
    return 0;
}

void CLead::SetPictureHandle(long handle) {
    OnlyImagingErrors([&] {
        engine_.SetPictureHandle(handle);
        engine_.SetCanvasWidth(0);
        engine_.SetCanvasHeight(0);
        viewRect_ = viewClip_ = QRectF();
        PagesChanged();
    });
}

void CLead::SetActivePage(int page) {
    OnlyImagingErrors([&] {
        engine_.SetActivePage(page);
        if (!playing_) shownPage_ = page;
        Repaint();
    });
}

void CLead::SetPageDelay(long milliseconds) {
    OnlyImagingErrors([&] { engine_.SetPageDelay(static_cast<int>(milliseconds)); });
}

void CLead::SetCanvasWidth(float width) {
    OnlyImagingErrors([&] {
        engine_.SetCanvasWidth(static_cast<int>(width));
        Repaint();
    });
}

void CLead::SetCanvasHeight(float height) {
    OnlyImagingErrors([&] {
        engine_.SetCanvasHeight(static_cast<int>(height));
        Repaint();
    });
}

void CLead::SetViewRect(float left, float top, float width, float height) {
    OnlyImagingErrors([&] {
        viewRect_ = QRectF(left, top, width, height);
        Repaint();
    });
}

void CLead::SetViewClip(float left, float top, float width, float height) {
    OnlyImagingErrors([&] {
        viewClip_ = QRectF(left, top, width, height);
        Repaint();
    });
}

void CLead::SetRedrawEnabled(bool enabled) {
    OnlyImagingErrors([&] {
        redraw_ = enabled;
        Repaint();
    });
}

void CLead::SetPlaying(bool playing) {
    OnlyImagingErrors([&] {
        playing_ = playing;
        timer_.stop();
        if (playing_) {
            shownPage_ = 0;
            ScheduleNextPage();
        }
        Repaint();
    });
}

void CLead::PagesChanged() {
    const int last = std::max(0, engine_.PageCount() - 1);
    shownPage_ = playing_ ? std::min(shownPage_, last) : engine_.ActivePage();
    if (playing_ && !timer_.isActive()) ScheduleNextPage();
    Repaint();
}

void CLead::Repaint() {
    if (redraw_) update();
}

void CLead::ScheduleNextPage() {
    if (!playing_ || engine_.PageCount() < 2) return;
    const int delay = engine_.PageDelayOf(shownPage_);
    timer_.start(delay < kShortestDelayMs ? kDelayForShortMs : delay);
}

void CLead::ShowNextPage() {
    int next = shownPage_ + 1;
    if (next >= engine_.PageCount()) {
        // An animation that plays once stays on its last page. Playing stays as the caller
        // set it, so that what the editor decides from it (its buttons) never goes stale.
        if (!engine_.LoopPlayback()) return;
        next = 0;
    }
    shownPage_ = next;
    Repaint();
    ScheduleNextPage();
}

QSize CLead::FittedSize(int width, int height) const {
    // The editor's rule for a picture in the display area: kept when it fits, otherwise
    // shrunk to touch it, aspect kept, single precision, truncated toward zero.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float bw = static_cast<float>(static_cast<int>(ViewWidth()));
    const float bh = static_cast<float>(static_cast<int>(ViewHeight()));
    if ((w <= bw && h <= bh) || bw < 1 || bh < 1)
        return QSize(std::max(1, width), std::max(1, height));
    if (h / bh >= w / bw)
        return QSize(std::max(1, static_cast<int>((bh / h) * w)), static_cast<int>(bh));
    return QSize(static_cast<int>(bw), std::max(1, static_cast<int>((bw / w) * h)));
}

QRectF CLead::NaturalRect(int page) const {
    if (engine_.CanvasWidth() > 0 && engine_.CanvasHeight() > 0)
        return QRectF(0, 0, engine_.CanvasWidth(), engine_.CanvasHeight());
    return QRectF(0, 0, engine_.PageWidthOf(page), engine_.PageHeightOf(page));
}

// Where page is drawn: into the view rectangle, or at its own size; on a canvas, a smaller
// page stands in the canvas's middle.
QRectF CLead::TargetRect(int page) const {
    const QRectF natural = NaturalRect(page);
    const QRectF view = viewRect_.isEmpty() ? natural : viewRect_;
    if (engine_.CanvasWidth() <= 0 || engine_.CanvasHeight() <= 0) return view;
    const double sx = view.width() / natural.width(), sy = view.height() / natural.height();
    const double pw = engine_.PageWidthOf(page), ph = engine_.PageHeightOf(page);
    return QRectF(view.left() + (natural.width() - pw) / 2 * sx,
                  view.top() + (natural.height() - ph) / 2 * sy, pw * sx, ph * sy);
}

QSize CLead::PixelsOf(const QRectF& target) {
    return QSize(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())));
}

void CLead::CheckPages(const std::function<void(const std::string& reason)>& failed) {
    OnlyImagingErrors([&] {
        for (int page = 0; page < engine_.PageCount();) {
            try {
                PageImage(page, PixelsOf(TargetRect(page)));
                ++page;
            } catch (const imaging::ImagingError& e) {
                engine_.RemovePage(page);
                if (failed) failed(e.UserText());
            }
        }
    });
    PagesChanged();
}

QImage CLead::PageImage(int page, QSize size) {
    if (cachedGeneration_ != engine_.Generation() || cacheBytes_ > kCacheBytes) {
        cache_.clear();
        cacheBytes_ = 0;
        cachedGeneration_ = engine_.Generation();
    }
    const auto key = std::make_pair(page, std::make_pair(size.width(), size.height()));
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    const imaging::RgbPicture rgb = engine_.RenderPage(page, size.width(), size.height());
    QImage image(rgb.rgb.data(), rgb.width, rgb.height, rgb.width * 3, QImage::Format_RGB888);
    cacheBytes_ += image.sizeInBytes();
    return cache_[key] = image.copy();
}

void CLead::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!redraw_ || engine_.PageCount() == 0) {
        if (engine_.PageCount() == 0 && redraw_) shown_ = QImage();
        if (!shown_.isNull()) painter.drawImage(0, 0, shown_);
        return;
    }
    QImage frame(size(), QImage::Format_RGB32);
    frame.fill(palette().color(backgroundRole()));
    QPainter onFrame(&frame);
    if (!viewClip_.isEmpty()) onFrame.setClipRect(viewClip_);
    const int page = std::min(shownPage_, engine_.PageCount() - 1);
    try {
        // Pages smaller than the canvas stand on black.
        if (engine_.CanvasWidth() > 0 && engine_.CanvasHeight() > 0)
            onFrame.fillRect(viewRect_.isEmpty() ? NaturalRect(page) : viewRect_, Qt::black);
        const QRectF target = TargetRect(page);
        onFrame.drawImage(target.topLeft(), PageImage(page, PixelsOf(target)));
    } catch (const std::exception&) {
        // A picture that turns out corrupt (or too big for the memory left) while it is
        // drawn shows nothing; the operation that needs its pixels (a save, an assembly)
        // reports the error. Nothing may leave an event handler: Qt would end the program.
    }
    onFrame.end();
    shown_ = frame;
    painter.drawImage(0, 0, shown_);
}
