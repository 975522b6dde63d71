// The picture engine: pages and a current picture, and every picture operation on them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gifloom/imaging/common/page_turn.h"
#include "gifloom/imaging/engine/format_codes.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/imaging/gif/gif_size_fit.h"
#include "gifloom/imaging/gif/gif_writer.h"

namespace imaging {

class Picture;
class ClipFrames;

// Gives the picture library's threads of each of jobs pictures worked at once an even share
// of the run's worker count (platform/worker_count.h), one at least, so that together they
// keep within it.
void ShareCoresAmong(int jobs);

// Holds pages (the active one is the current picture) without any widget, so that the
// imaging control and gifloom-cli share it. Every failing operation throws ImagingError.
// Pages stay lazy until they are rendered or saved.
class PictureEngine {
public:
    PictureEngine();
    ~PictureEngine();
    PictureEngine(const PictureEngine&) = delete;
    PictureEngine& operator=(const PictureEngine&) = delete;

    // Replaces the pages by every page of path; a GIF's frames come fully composed, with
    // their delays, and LoopPlayback says whether the GIF repeats without end. The active
    // page becomes 0.
    void LoadFromFile(const std::string& path);

    // From now on LoadFromFile(clip->Path()) gives the clip's planned pages, each with its
    // delay; the engine loads no other clip.
    void AddClip(std::shared_ptr<ClipFrames> clip);

    // The current picture as 8-bit RGB: bits 24 flattens alpha onto black; bits 32 keeps
    // it, for a GIF that keeps transparency (see SetKeepTransparency), and with a matte lays
    // every pixel not wholly clear on it, so that only clear pixels stay transparent.
    void ConvertColors(int bits,
                       const std::optional<std::array<std::uint8_t, 3>>& matte = std::nullopt);
    // Exactly width x height; Lanczos for reduction.
    void ResizePicture(int width, int height);
    // The rectangle, clipped to the picture.
    void CropPicture(float left, float top, float width, float height);
    // Turned clockwise by quarter turns, then mirrored, as turn says.
    void TurnPicture(const PageTurn& turn);

    // The current picture's handle (0 when there is none), valid while a page holds it.
    long PictureHandle() const;
    // Copies the picture of handle as the only page; 0 clears every page.
    void SetPictureHandle(long handle);
    // Inserts a copy of handle's picture before page index; -1 appends it.
    void InsertPage(int index, long handle);
    void RemovePage(int index);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    int ActivePage() const { return active_; }
    void SetActivePage(int page);
    // Of the active page, in milliseconds.
    int PageDelay() const;
    void SetPageDelay(int milliseconds);
    int PageDelayOf(int page) const;
    int PictureWidth() const;  // of the active page, 0 when there is none
    int PictureHeight() const;
    int PageWidthOf(int page) const;  // 0 when there is no such page
    int PageHeightOf(int page) const;

    // The logical screen of a saved GIF; 0 takes the largest page's width or height.
    int CanvasWidth() const { return canvasWidth_; }
    int CanvasHeight() const { return canvasHeight_; }
    void SetCanvasWidth(int width) { canvasWidth_ = width; }
    void SetCanvasHeight(int height) { canvasHeight_ = height; }
    bool LoopPlayback() const { return loop_; }
    void SetLoopPlayback(bool loop) { loop_ = loop; }
    // How a saved GIF shows pages that keep their alpha (bits 32): (nearly) clear pixels
    // stay transparent, or are laid on the background colour, which the bars of a page
    // smaller than the canvas always take (black unless set).
    void SetKeepTransparency(bool keep) { keepTransparency_ = keep; }
    void SetBackgroundColour(std::array<std::uint8_t, 3> rgb) { background_ = rgb; }

    // Format 2 at 8 bits: every page as one animated GIF, which repeats for ever when
    // LoopPlayback is set and plays once otherwise. Format 20 at 24 bits: the
    // active page as a lossless PNG. The file appears whole or not at all. A GIF's observer
    // hears of its progress, and of pages whose pictures turn out unreadable only now
    // (pages are read lazily), which it can have left out.
    // A GIF is coded at quality.
    void SaveToFile(const std::string& path, int format, int bits, const GifObserver& observer = {},
                    const GifQuality& quality = {}) const;
    // Every page as an animated GIF of at most maxBytes bytes, as WriteAnimatedGifWithin
    // finds it from quality; nothing is written when it cannot fit.
    GifFit SaveGifWithin(const std::string& path, std::uintmax_t maxBytes,
                         const GifObserver& observer = {}, const GifQuality& quality = {}) const;
    // The same two, into out.fd, naming out.name in messages; the caller puts the file in
    // place (ReplacingFile).
    void SaveTo(const FileOut& out, int format, int bits, const GifObserver& observer = {},
                const GifQuality& quality = {}) const;
    GifFit SaveGifWithin(const FileOut& out, std::uintmax_t maxBytes,
                         const GifObserver& observer = {}, const GifQuality& quality = {}) const;
    // Every page as one animated GIF into out, whose loop block has loopCount
    // (GifSettings::loopCount; none: no block), whatever LoopPlayback says; and the same in
    // at most maxBytes bytes.
    void SaveGif(const FileOut& out, std::optional<std::uint16_t> loopCount,
                 const GifObserver& observer = {}, const GifQuality& quality = {}) const;
    GifFit SaveGifWithin(const FileOut& out, std::uintmax_t maxBytes,
                         std::optional<std::uint16_t> loopCount, const GifObserver& observer = {},
                         const GifQuality& quality = {}) const;

    // Page `page` scaled to width x height as 8-bit RGB, for display.
    RgbPicture RenderPage(int page, int width, int height) const;
    // Changes whenever a page changes, so that views can tell a cached picture is stale.
    std::uint64_t Generation() const { return generation_; }

private:
    const Picture& Current() const;
    void ReplaceCurrent(std::shared_ptr<const Picture> picture);
    // The settings and page sources that save every page as one GIF.
    GifSettings GifSettingsFor(std::optional<std::uint16_t> loopCount, const GifObserver& observer,
                               const GifQuality& quality) const;
    // The loop block LoopPlayback asks for: for ever, or none.
    std::optional<std::uint16_t> PlaybackLoop() const;
    std::vector<GifPageSource> GifPages(const GifSettings& settings) const;
    void SavePng(const FileOut& out, int bits) const;

    std::vector<std::shared_ptr<const Picture>> pages_;
    std::vector<std::shared_ptr<ClipFrames>> clips_;
    int active_ = 0;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    bool loop_ = false;
    bool keepTransparency_ = false;
    std::array<std::uint8_t, 3> background_{0, 0, 0};
    std::uint64_t generation_ = 0;
};

}  // namespace imaging
