// The picture engine: pages and a current picture, and every picture operation on them.
#include "gifloom/imaging/engine/PictureEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <system_error>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/Picture.h"
#include "gifloom/imaging/engine/picture_file.h"
#include "gifloom/imaging/engine/png_writer.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "gifloom/imaging/video/clip.h"
#include "platform/ReplacingFile.h"
#include "platform/write_all.h"

namespace imaging {
namespace {

// Where a saved file's bytes go: a descriptor that only this save writes, so that a write
// that fails is told by its own errno. libvips keeps one error text for the whole process,
// into which another thread's failure (two pages on a full disk) may have been written first.
struct DescriptorSink {
    int fd = -1;
    int error = 0;  // the errno of the first failed write, 0 while none failed
};

// Returns length once everything is written, or -1 to make libvips give up the save. One call to
// write may take only part of the data, so the loop goes on from where it stopped: of 100000 bytes
// with 65536 taken, the next round offers the remaining 34464.
gint64 WriteToSink(VipsTargetCustom*, const void* data, gint64 length, void* user) {
    auto* sink = static_cast<DescriptorSink*>(user);
    const auto* bytes = static_cast<const char*>(data);
    for (gint64 left = length; left > 0;) {
        const ssize_t written = ::write(sink->fd, bytes, static_cast<std::size_t>(left));
        // A signal that came before any byte was written is no failure; the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that takes nothing without failing sets no errno, so it is recorded as a
            // full disk. The first error is kept, since a later one may be only its consequence.
            if (sink->error == 0) sink->error = written < 0 ? errno : ENOSPC;
            return -1;
        }
        bytes += written;
        left -= written;
    }
    return length;
}

// The handler keeps a bare pointer to sink, so sink must outlive the target and every save made
// through it. STEAL hands the one reference made here to the VTarget, which releases it.
vips::VTarget TargetOf(DescriptorSink& sink) {
    VipsTargetCustom* target = vips_target_custom_new();
    g_signal_connect(target, "write", G_CALLBACK(WriteToSink), &sink);
    return vips::VTarget(VIPS_TARGET(target), vips::STEAL);
}

// libvips's text for the failure of a call that reported no errno of its own: its first
// line, which names the failing step.
std::string LibraryReason(const vips::VError& error) {
    // The text is copied before the shared error buffer is emptied; otherwise old lines would stay
    // there and turn up in front of the next failure's text.
    std::string reason = error.what();
    vips_error_clear();
    if (const auto newline = reason.find('\n'); newline != std::string::npos)
        reason.resize(newline);
    return reason;
}

// Gives the pages in file order, by one of three ways: GIF frames that share one frame source, a
// single picture, or strips cut from one tall image. Sets loop as well, which stays false for a
// file of one page whatever the file says.
std::vector<std::shared_ptr<const Picture>> LoadPages(const std::string& path, bool& loop) {
    const OpenedFile file = OpenPictureFile(path, true);
    loop = file.pageCount > 1 && file.loopsForEver;
    std::vector<std::shared_ptr<const Picture>> pages;
    // Each page's share of the file, the cost of reading it beside pages of other files.
    const std::uint64_t pageBytes =
        file.bytes / static_cast<std::uint64_t>(std::max(1, file.pageCount));
    if (file.gif) {
        // The frames are composed one after the other when their pixels are asked for.
        auto frames = std::make_shared<GifFrameSource>(file.held->Descriptor(), path, file.gif,
                                                       PictureLibraryFrameMemory());
        // Every frame is given the same source, so the frames share its composing work instead of
        // each opening the file.
        for (int i = 0; i < frames->FrameCount(); ++i)
            pages.push_back(
                Picture::FromGifFrame(frames, i, path, frames->DelayMsOf(i), pageBytes));
        return pages;
    }
    if (file.pageCount == 1) {
        // Page -1 marks a file that holds this picture alone. Its share of the bytes is therefore
        // the whole file, and its delay is 0.
        pages.push_back(Picture::FromPage(file.image, path, file.held->Identity(), -1, 0,
                                          file.bytes, {}, file.scannedBytes));
        return pages;
    }
    try {
        // The pages stand one above the other in the one image opened: each is cut from it,
        // where opening page i again would walk the file's first i pages each time. A page
        // scaled is read alone, as a file of one page is, so that it holds neither the
        // image nor its descriptor.
        // The pages are stacked as stored, before their orientation turns them.
        const bool turned = TurnsQuarter(file.orientation);
        // file.width and file.height are those of the upright page, while the strips lie as
        // stored. A page 600 x 800 upright after a quarter turn is stored as 800 x 600, so three
        // of them make an image 1800 high, and the page of index 2 starts at row 1200.
        const int storedWidth = turned ? file.height : file.width;
        const int storedHeight = turned ? file.width : file.height;
        if (file.image.height() != static_cast<long long>(storedHeight) * file.pageCount)
            throw ImagingError("The pages of \"" + path + "\" are not all of one size.");
        // The height check above also keeps i * storedHeight within int, as each offset is less
        // than the image's own height.
        for (int i = 0; i < file.pageCount; ++i) {
            pages.push_back(Picture::FromPage(
                file.image.extract_area(0, i * storedHeight, storedWidth, storedHeight), path,
                file.held->Identity(), i, 0, pageBytes, nullptr));
        }
    } catch (const vips::VError& e) {
        ThrowVipsError(path, e);
    }
    return pages;
}

// Pictures up to this size are computed in memory before they are written.
constexpr long long kStreamPixels = 32LL << 20;

// Writes a picture too big to hold in memory through libvips, as it computes the rows.
void SaveStreamedPng(const Picture& picture, const FileOut& out) {
    // Declared outside the try, so that the errno it holds can still be read in the handler.
    DescriptorSink sink{out.fd};
    // Pipeline does not check the file's data, so it is done here, before the first byte goes out.
    // A damaged source then throws its own error instead of one about writing.
    picture.CheckData();
    try {
        picture.Pipeline(picture.Width(), picture.Height())
            .pngsave_target(TargetOf(sink), vips::VImage::option()->set("compression", 1));
    } catch (const vips::VError& e) {
        // Called even when sink.error will be used, because it also empties libvips's error text.
        const std::string reason = LibraryReason(e);
        // An errno from the sink wins, as it belongs to this save for certain; libvips's text
        // serves for failures that never reached a write.
        throw ImagingError("Cannot write \"" + out.name + "\": " +
                           (sink.error ? std::strerror(sink.error) + std::string(".") : reason));
    }
}

// To be called only when the content is complete: Commit is the step that puts it under the
// target's name.
void Place(ReplacingFile& file) {
    if (const std::error_code error = file.Commit())
        throw ImagingError("Cannot write \"" + file.Target() + "\": " + error.message() + ".");
}

// NaN and the infinities give 0, and large values are held to 1e9 either way, because casting a
// float outside int's range is undefined. The sum of two results still fits an int. 12.9 gives 12
// and -3.7 gives -3.
int ToPixels(float value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(value, -1e9f, 1e9f));  // truncation toward zero
}

}  // namespace

PictureEngine::PictureEngine() {
    StartVips();
}
PictureEngine::~PictureEngine() = default;

// Affects later loads only: LoadFromFile takes a clip's pages instead of opening a file when the
// path equals the clip's exactly.
void PictureEngine::AddClip(std::shared_ptr<ClipFrames> clip) {
    clips_.push_back(std::move(clip));
}

void PictureEngine::LoadFromFile(const std::string& path) {
    // Paths are compared as plain text, and the first clip added wins when two have the same one.
    const auto clip = std::find_if(clips_.begin(), clips_.end(),
                                   [&](const auto& known) { return known->Path() == path; });
    if (clip != clips_.end()) {
        std::vector<std::shared_ptr<const Picture>> pages;
        const std::vector<ClipPage>& planned = (*clip)->Plan().pages;
        // The plan counts delays in hundredths of a second, pictures in milliseconds: 7 becomes
        // 70.
        for (std::size_t i = 0; i < planned.size(); ++i)
            pages.push_back(
                Picture::FromClipPage(*clip, static_cast<int>(i), planned[i].delayCs * 10));
        // The pages are gathered aside first, so a failure while making them leaves the engine
        // with its earlier ones.
        pages_ = std::move(pages);
        loop_ = false;
        active_ = 0;
        ++generation_;
        return;
    }
    pages_ = LoadPages(path, loop_);
    active_ = 0;
    ++generation_;
}

// The reference lasts only while something holds that picture; replacing or removing the page may
// end it.
const Picture& PictureEngine::Current() const {
    if (pages_.empty()) throw ImagingError("There is no picture.");
    return *pages_[static_cast<std::size_t>(active_)];
}

// Needs at least one page. The callers build their argument from Current(), which throws on an
// empty engine before the index here is used. Only this engine's pointer changes: others that
// share the old picture keep it as it was.
void PictureEngine::ReplaceCurrent(std::shared_ptr<const Picture> picture) {
    pages_[static_cast<std::size_t>(active_)] = std::move(picture);
    ++generation_;
}

// matte counts for 32 bits only; at 24 it is ignored.
void PictureEngine::ConvertColors(int bits,
                                  const std::optional<std::array<std::uint8_t, 3>>& matte) {
    if (bits != 24 && bits != 32)
        throw ImagingError("Converting to " + std::to_string(bits) +
                           " bits per pixel is not supported.");
    ReplaceCurrent(bits == 24 ? Current().Converted24() : Current().Converted32(matte));
}

void PictureEngine::ResizePicture(int width, int height) {
    ReplaceCurrent(Current().Resized(width, height));
}

// Each value is cut to whole pixels by itself, so the right edge can fall short of the rounded
// sum: left 10.6 with width 20.6 gives columns 10 to 29.
void PictureEngine::CropPicture(float left, float top, float width, float height) {
    ReplaceCurrent(
        Current().Cropped(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height)));
}

void PictureEngine::TurnPicture(const PageTurn& turn) {
    // Without a turn the picture keeps its handle and generation_ stays; an empty engine does not
    // throw here either.
    if (turn.IsNone()) return;
    ReplaceCurrent(Current().Turned(turn));
}

// 0 can stand for "no picture" because no picture has that handle.
long PictureEngine::PictureHandle() const {
    return pages_.empty() ? 0 : pages_[static_cast<std::size_t>(active_)]->Handle();
}

// Replaces all pages by the one picture, or leaves none when handle is 0.
void PictureEngine::SetPictureHandle(long handle) {
    std::shared_ptr<const Picture> picture;
    if (handle != 0) {
        // Looked up and held before the pages are cleared: this engine may be the picture's only
        // owner, and clearing first would destroy it. An unknown handle throws with the pages
        // untouched.
        picture = Picture::Find(handle);
        if (!picture)
            throw ImagingError("The picture handle " + std::to_string(handle) + " is not valid.");
    }
    pages_.clear();
    if (picture) pages_.push_back(std::move(picture));
    active_ = 0;
    ++generation_;
}

// Inserts before page index; both -1 and PageCount() append. The page shares the picture with
// whoever else holds it, without copying pixels.
void PictureEngine::InsertPage(int index, long handle) {
    std::shared_ptr<const Picture> picture = Picture::Find(handle);
    if (!picture)
        throw ImagingError("The picture handle " + std::to_string(handle) + " is not valid.");
    if (index < -1 || index > PageCount())
        throw ImagingError("There is no page " + std::to_string(index) + " to insert before.");
    if (index == -1) index = PageCount();
    pages_.insert(pages_.begin() + index, std::move(picture));
    // Keeps the same picture current when it moves back: with page 2 active, inserting at 1 makes
    // it page 3. The first page of an empty engine stays at 0.
    if (index <= active_ && PageCount() > 1) ++active_;
    ++generation_;
}

void PictureEngine::RemovePage(int index) {
    if (index < 0 || index >= PageCount())
        throw ImagingError("There is no page " + std::to_string(index) + ".");
    pages_.erase(pages_.begin() + index);
    // Removing page 0 while 2 is active makes 1 active, the same picture. Removing the active page
    // makes the next one current, or the one before it if it was the last. With no pages left,
    // active_ is 0.
    if (active_ > index || active_ >= PageCount()) active_ = std::max(0, active_ - 1);
    ++generation_;
}

void PictureEngine::SetActivePage(int page) {
    if (page < 0 || page >= PageCount())
        throw ImagingError("There is no page " + std::to_string(page) + ".");
    // Only the choice of page changes, so generation_ is not raised.
    active_ = page;
}

int PictureEngine::PageDelay() const {
    return pages_.empty() ? 0 : Current().DelayMs();
}

// A page out of range gives 0 here and in the two size queries below, where RenderPage and
// SetActivePage throw.
int PictureEngine::PageDelayOf(int page) const {
    if (page < 0 || page >= PageCount()) return 0;
    return pages_[static_cast<std::size_t>(page)]->DelayMs();
}

// A negative delay becomes 0. The delay belongs to the picture, so a new picture is made and other
// holders keep the old delay.
void PictureEngine::SetPageDelay(int milliseconds) {
    ReplaceCurrent(Current().WithDelay(std::max(0, milliseconds)));
}

int PictureEngine::PageWidthOf(int page) const {
    return page < 0 || page >= PageCount() ? 0 : pages_[static_cast<std::size_t>(page)]->Width();
}

int PictureEngine::PageHeightOf(int page) const {
    return page < 0 || page >= PageCount() ? 0 : pages_[static_cast<std::size_t>(page)]->Height();
}

int PictureEngine::PictureWidth() const {
    return pages_.empty() ? 0 : Current().Width();
}
int PictureEngine::PictureHeight() const {
    return pages_.empty() ? 0 : Current().Height();
}

// Takes any page without making it current. The result has exactly the size asked for, so keeping
// the proportions is up to the caller.
RgbPicture PictureEngine::RenderPage(int page, int width, int height) const {
    if (page < 0 || page >= PageCount())
        throw ImagingError("There is no page " + std::to_string(page) + ".");
    if (width < 1 || height < 1) throw ImagingError("Cannot show a picture of no size.");
    return pages_[static_cast<std::size_t>(page)]->Render(width, height);
}

// An exception from SaveTo leaves before Place, so an incomplete file is never committed.
void PictureEngine::SaveToFile(const std::string& path, int format, int bits,
                               const GifObserver& observer, const GifQuality& quality) const {
    ReplacingFile file(path);
    CheckCreated(file);
    SaveTo(file.Out(), format, bits, observer, quality);
    Place(file);
}

// GIF goes with 8 bits and PNG with 24; other pairs throw before anything is written to out.
void PictureEngine::SaveTo(const FileOut& out, int format, int bits, const GifObserver& observer,
                           const GifQuality& quality) const {
    if (format == kSaveGif) {
        if (bits != 8)
            throw ImagingError("A GIF file holds 8 bits per pixel, not " + std::to_string(bits) +
                               ".");
        return SaveGif(out, PlaybackLoop(), observer, quality);
    }
    if (format == kSavePng) return SavePng(out, bits);
    throw ImagingError("Saving in format " + std::to_string(format) + " is not supported.");
}

GifFit PictureEngine::SaveGifWithin(const std::string& path, std::uintmax_t maxBytes,
                                    const GifObserver& observer, const GifQuality& quality) const {
    ReplacingFile file(path);
    CheckCreated(file);
    const GifFit fit = SaveGifWithin(file.Out(), maxBytes, observer, quality);
    // A result that does not fit is not committed, but is still returned so that the caller can
    // see the outcome.
    if (fit.fits) Place(file);
    return fit;
}

GifFit PictureEngine::SaveGifWithin(const FileOut& out, std::uintmax_t maxBytes,
                                    const GifObserver& observer, const GifQuality& quality) const {
    return SaveGifWithin(out, maxBytes, PlaybackLoop(), observer, quality);
}

// The settings come first, since they reject an engine without pages and fix the canvas that
// GifPages measures each page against.
void PictureEngine::SaveGif(const FileOut& out, std::optional<std::uint16_t> loopCount,
                            const GifObserver& observer, const GifQuality& quality) const {
    const GifSettings settings = GifSettingsFor(loopCount, observer, quality);
    // Set before writing starts, as the pages are rendered during the writing.
    ShareCoresAmong(PageWorkers(pages_.size(), settings));
    WriteAnimatedGif(out, GifPages(settings), settings);
}

GifFit PictureEngine::SaveGifWithin(const FileOut& out, std::uintmax_t maxBytes,
                                    std::optional<std::uint16_t> loopCount,
                                    const GifObserver& observer, const GifQuality& quality) const {
    const GifSettings settings = GifSettingsFor(loopCount, observer, quality);
    ShareCoresAmong(PageWorkers(pages_.size(), settings));
    return WriteAnimatedGifWithin(out, GifPages(settings), settings, maxBytes);
}

// In a GIF a loop count of 0 means repeat for ever, so it must not be confused with nullopt, which
// gives no count at all.
std::optional<std::uint16_t> PictureEngine::PlaybackLoop() const {
    if (!loop_) return std::nullopt;
    return 0;
}

GifSettings PictureEngine::GifSettingsFor(std::optional<std::uint16_t> loopCount,
                                          const GifObserver& observer,
                                          const GifQuality& quality) const {
    if (pages_.empty()) throw ImagingError("There are no pages to save.");
    GifSettings settings;
    settings.loopCount = loopCount;
    settings.observer = observer;
    settings.quality = quality;
    // A side of 0 or less means "as large as the largest page", worked out for each side alone.
    // With width 0 and height 300, pages of 200 x 100 and 320 x 240 give a canvas of 320 x 300.
    settings.canvasWidth = canvasWidth_;
    settings.canvasHeight = canvasHeight_;
    settings.keepTransparency = keepTransparency_;
    settings.background = background_;
    for (const auto& page : pages_) {
        if (canvasWidth_ <= 0) settings.canvasWidth = std::max(settings.canvasWidth, page->Width());
        if (canvasHeight_ <= 0)
            settings.canvasHeight = std::max(settings.canvasHeight, page->Height());
    }
    return settings;
}

// Prepares the pages without rendering them; each source renders when its function is called. An
// oversized page, possible only on a side whose canvas size was set, is thus refused before any
// output.
std::vector<GifPageSource> PictureEngine::GifPages(const GifSettings& settings) const {
    std::vector<GifPageSource> sources;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // The function below captures this pointer by value, so the picture stays alive for the
        // writer even if the engine drops the page.
        std::shared_ptr<const Picture> page = pages_[i];
        if (page->Width() > settings.canvasWidth || page->Height() > settings.canvasHeight)
            throw ImagingError("Page " + std::to_string(i + 1) + " (" +
                               std::to_string(page->Width()) + " x " +
                               std::to_string(page->Height()) + ") is larger than the animation (" +
                               std::to_string(settings.canvasWidth) + " x " +
                               std::to_string(settings.canvasHeight) + ").");
        sources.push_back(
            GifPageSource{[page] { return page->Render(); }, page->DelayMs(), page->FileBytes()});
    }
    return sources;
}

void PictureEngine::SavePng(const FileOut& out, int bits) const {
    if (bits != 24)
        throw ImagingError("This format holds 24 bits per pixel, not " + std::to_string(bits) +
                           ".");
    // The limit is 33554432 pixels: 8000 x 4000 is rendered in memory, 8000 x 5000 is streamed.
    // The product is taken in long long, as two int sides could overflow.
    const Picture& picture = Current();
    // A picture of ordinary size is computed first, so that a corrupt source is told
    // apart from a file that cannot be written; a huge one streams to the file.
    if (static_cast<long long>(picture.Width()) * picture.Height() > kStreamPixels)
        return SaveStreamedPng(picture, out);
    std::error_code error;
    // The callback only notes a failed write; it is turned into an exception after encoding has
    // returned.
    const auto write = [&](std::span<const std::uint8_t> png) {
        error = WriteAll(out.fd, png.data(), png.size());
    };
    // A GIF's frame is written from the frame source's own pixels, with no copy made.
    if (const std::shared_ptr<const std::uint8_t> rgba = picture.GifFrameRgba()) {
        // Three samples are taken from every four, which skips the alpha. rgba holds the frame's
        // memory until the encoding is done.
        EncodePng({rgba.get(), picture.Width(), picture.Height(), 3, 4}, write);
    } else {
        const RgbPicture pixels = picture.Render();
        EncodePng({pixels.rgb.data(), pixels.width, pixels.height, 3}, write);
    }
    if (error) throw ImagingError("Cannot write \"" + out.name + "\": " + error.message() + ".");
}

}  // namespace imaging
