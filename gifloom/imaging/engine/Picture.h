// One page of the engine: a picture kept as a lazy libvips pipeline from its file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/common/page_turn.h"
#include "gifloom/imaging/common/rgb_picture.h"
#include "platform/RegularFile.h"

namespace imaging {

// Immutable: every change makes a new picture, so a picture can be shared between
// engines (a copy is a pointer) and rendered from several threads at once. Nothing is
// decoded until Render: a picture scaled down from a big file is read from the file at
// its reduced size, never at full size.
class GifFrameSource;
class ClipFrames;

class Picture {
public:
    // What the file's page says of itself, kept when the page is no longer held open.
    struct Header {
        int width = 0;  // as stored, before its orientation turns it
        int height = 0;
        int orientation = 1;  // the EXIF orientation tag, 1 to 8
        int bands = 0;
        std::string loader;  // libvips's name for it; empty when unknown
        bool interlaced = false;
    };

    // A page of the file origin: source is the page (lazy) as stored, turned upright here by
    // its orientation tag; rereadable, when set, says that the file of that identity holds
    // this one picture only (page -1), or that its page `page` can be read alone, so that
    // it can be read again at a reduced size (from origin, while origin still names that
    // file).
    // keepAlive holds memory that source is decoded from. fileBytes: the page's share of the
    // file it is read from. scannedBytes, the whole file as read when it was opened, may
    // spare reading it again (see Picture.cpp).
    static std::shared_ptr<const Picture> FromPage(
        vips::VImage source, const std::string& origin, std::optional<FileIdentity> rereadable,
        int page, int delayMs, std::uint64_t fileBytes, std::shared_ptr<const void> keepAlive = {},
        const std::shared_ptr<const std::string>& scannedBytes = {});

    // Frame `frame` of a GIF, composed by source when its pixels are needed.
    static std::shared_ptr<const Picture> FromGifFrame(std::shared_ptr<GifFrameSource> source,
                                                       int frame, const std::string& origin,
                                                       int delayMs, std::uint64_t fileBytes);

    // Page `page` of a clip, decoded when its pixels are needed.
    static std::shared_ptr<const Picture> FromClipPage(std::shared_ptr<ClipFrames> clip, int page,
                                                       int delayMs);

    long Handle() const { return handle_; }  // never 0; unique in the process
    int Width() const { return width_; }
    int Height() const { return height_; }
    int DelayMs() const { return delayMs_; }
    // The page's share of the bytes of its file: what decoding it costs, roughly, beside
    // pages of other files.
    std::uint64_t FileBytes() const { return fileBytes_; }

    std::shared_ptr<const Picture> Converted24() const;
    // 8-bit RGB with its alpha kept, when it has one: Render then gives the alpha too. With a
    // matte, every pixel not wholly clear is laid on it and made opaque, so the alpha given
    // is 0 or 255.
    std::shared_ptr<const Picture> Converted32(
        const std::optional<std::array<std::uint8_t, 3>>& matte = std::nullopt) const;
    std::shared_ptr<const Picture> Resized(int width, int height) const;
    // The rectangle clipped to the picture; throws ImagingError when nothing is left.
    std::shared_ptr<const Picture> Cropped(int left, int top, int width, int height) const;
    // Turned and mirrored as turn says; a clip's page is turned as it is decoded, together
    // with its own rotation.
    std::shared_ptr<const Picture> Turned(const PageTurn& turn) const;
    std::shared_ptr<const Picture> WithDelay(int delayMs) const;

    // The picture at width x height, alpha flattened onto black, 8-bit sRGB. Throws
    // ImagingError when the file turns out to be corrupt.
    RgbPicture Render(int width, int height) const;
    RgbPicture Render() const { return Render(width_, height_); }
    // A GIF frame as composed, 4 samples (RGBA) a pixel, when this picture is one unchanged
    // but for Converted24 (its RGB samples are then what Render gives); else null.
    std::shared_ptr<const std::uint8_t> GifFrameRgba() const;

    // The same as a libvips pipeline, not yet computed.
    vips::VImage Pipeline(int width, int height) const;
    // Throws ImagingError when the picture's file is damaged (CheckPictureData). Render
    // checks as it decodes; a caller of Pipeline checks first.
    void CheckData() const;

    // The picture whose Handle() is handle, if any engine or control still holds it.
    static std::shared_ptr<const Picture> Find(long handle);

private:
    struct Step {
        enum Kind { kConvert24, kConvert32, kResize, kCrop, kTurn } kind;
        int left = 0, top = 0, width = 0, height = 0;
        PageTurn turn{};                                     // of kTurn
        std::optional<std::array<std::uint8_t, 3>> matte{};  // of kConvert32
    };
    Picture() = default;
    std::shared_ptr<const Picture> With(std::optional<Step> step, int delayMs) const;
    static std::shared_ptr<const Picture> Register(std::shared_ptr<Picture> picture);
    vips::VImage Build(const std::vector<Step>& steps) const;
    bool DataChecked() const;  // whether CheckData has a file's data to check
    // bytes: the file's, when they are held already.
    void CheckData(const std::shared_ptr<const std::string>& bytes) const;

    vips::VImage Source() const;
    static bool IsConversion(const Step& step) {
        return step.kind == Step::kConvert24 || step.kind == Step::kConvert32;
    }
    // Whether the last conversion among steps keeps the alpha.
    static bool KeepsAlpha(const std::vector<Step>& steps);
    // image in the colours of the last conversion among steps (24-bit when none).
    static vips::VImage Converted(const vips::VImage& image, const std::vector<Step>& steps);
    // steps start (after conversions) by scaling a picture that its file holds alone: it is
    // then read from the file again at that size, never from source_.
    bool ReadAgainAtItsSize(const std::vector<Step>& steps) const;

    vips::VImage source_;  // unused for a GIF frame, and once ReadAgainAtItsSize(steps_)
    Header header_;
    std::shared_ptr<GifFrameSource> frames_;
    std::shared_ptr<ClipFrames> clip_;
    int frame_ = 0;  // of frames_ or clip_
    std::shared_ptr<const void> keepAlive_;
    std::weak_ptr<const std::string> scannedBytes_;  // alive while no later load replaced them
    std::string origin_;                             // the file, for messages
    std::optional<FileIdentity> rereadable_;         // the file origin named when it was opened
    int page_ = -1;                                  // of a file of several pages, else -1
    std::vector<Step> steps_;
    int width_ = 0;
    int height_ = 0;
    int delayMs_ = 0;
    std::uint64_t fileBytes_ = 0;
    long handle_ = 0;
};

}  // namespace imaging
