// One page of the engine: a picture kept as a lazy libvips pipeline from its file.
#include "gifloom/imaging/engine/Picture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/picture_damage.h"
#include "gifloom/imaging/engine/picture_file.h"
#include "gifloom/imaging/flashpix/flashpix_reader.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "gifloom/imaging/jpeg/jpeg_scans.h"
#include "gifloom/imaging/video/clip.h"
#include "platform/RegularFile.h"
#include "platform/worker_count.h"

namespace imaging {
namespace {

std::mutex registryMutex;
std::unordered_map<long, std::weak_ptr<const Picture>> registry;
std::size_t purgeAt = 64;
std::atomic<long> nextHandle{1};

// The bytes of the progressive JPEG loaded last, as read when its scans were counted: its
// first view at 1/8 scale or less (a preview) is cut from them rather than from a second
// read of the whole file. One file's bytes at most are kept, and only until a view has
// taken them or another load replaces them.
constexpr std::size_t kMaxKeptBytes = 64u << 20;
std::mutex keptBytesMutex;
std::shared_ptr<const std::string> keptBytes;

void KeepBytes(const std::shared_ptr<const std::string>& bytes) {
    std::lock_guard lock(keptBytesMutex);
    keptBytes = bytes && bytes->size() <= kMaxKeptBytes ? bytes : nullptr;
}

// The picture's file bytes when they are still kept; they are let go from the keeping.
std::shared_ptr<const std::string> TakeKeptBytes(const std::weak_ptr<const std::string>& mine) {
    std::shared_ptr<const std::string> bytes = mine.lock();
    if (!bytes) return nullptr;
    std::lock_guard lock(keptBytesMutex);
    if (keptBytes == bytes) keptBytes.reset();
    return bytes;
}

// 8-bit sRGB, three bands: what the GIF writer, PNG files and the screen take. An alpha
// channel is flattened onto black, the colour of the canvas that pages are centred on.
vips::VImage ToRgb24(vips::VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
        image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{0}));
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

// 8-bit sRGB with its alpha band; a picture without one stays three bands, which costs no
// more than ToRgb24.
vips::VImage ToRgba32(vips::VImage image) {
    if (!image.has_alpha()) return ToRgb24(image);
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() > 4)
        image = image.extract_band(0, vips::VImage::option()->set("n", 3))
                    .bandjoin(image.extract_band(image.bands() - 1));
    return image;
}

// An RGBA picture's pixels that are not wholly clear laid on matte and made opaque; the clear
// ones stay clear. Applied to the finished page, after any scaling, which would blend clear
// and opaque pixels into partly clear ones again.
vips::VImage OnMatte(const vips::VImage& rgba, const std::array<std::uint8_t, 3>& matte) {
    if (rgba.bands() != 4) return rgba;
    const vips::VImage alpha = rgba[3];
    const vips::VImage opacity = alpha / 255.0;
    const vips::VImage laid =
        rgba.extract_band(0, vips::VImage::option()->set("n", 3)) * opacity +
        (1 - opacity) * std::vector<double>{double(matte[0]), double(matte[1]), double(matte[2])};
    return laid.rint()
        .cast(VIPS_FORMAT_UCHAR)
        .bandjoin((alpha > 0).cast(VIPS_FORMAT_UCHAR))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage ResizeImage(const vips::VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    // Lanczos 3 for the residual reduction, after a fast box shrink for large factors.
    return image.thumbnail_image(width, vips::VImage::option()
                                            ->set("height", height)
                                            ->set("size", VIPS_SIZE_FORCE)
                                            ->set("no_rotate", true));
}

// thumbnail rounds each axis on its own; a pixel more or less is cut or padded here so
// that callers always get exactly the size they asked for.
vips::VImage ExactSize(const vips::VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    return image.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                         vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

vips::VImage TurnImage(const vips::VImage& image, const PageTurn& turn) {
    static constexpr VipsAngle kAngles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180,
                                            VIPS_ANGLE_D270};
    vips::VImage turned =
        turn.quarterTurns % 4 == 0 ? image : image.rot(kAngles[turn.quarterTurns % 4]);
    return turn.mirrored ? turned.flip(VIPS_DIRECTION_HORIZONTAL) : turned;
}

// Whether the ordinary read of a JPEG at width x height decodes it at 1/8 scale: libvips's
// thumbnail leaves at least a factor of 2 to its final reduction, so it shrinks a JPEG by
// 8 on load only when both axes are reduced 16 times or more (by 4 from 8 times, by 2 from
// 4 times).
bool ThumbnailLoadsAtEighth(const Picture::Header& source, int width, int height) {
    const double shrink = std::min(static_cast<double>(source.width) / width,
                                   static_cast<double>(source.height) / height);
    return shrink >= 16;
}

// A progressive JPEG (colour or grey) that the ordinary read would decode at 1/8 scale,
// read at that scale from the scans that this needs and reduced from there as the ordinary
// read reduces it, so that it gives its baseline twin's pixels; empty for any other
// picture or size. A big progressive photo spends most of its decode on AC scans that 1/8
// scale discards.
std::optional<vips::VImage> ProgressiveJpegAtEighth(
    const Picture::Header& source, const std::function<const RegularFile&()>& file,
    const std::weak_ptr<const std::string>& scannedBytes, int width, int height) {
    if (!ThumbnailLoadsAtEighth(source, width, height) || source.bands > 3 ||
        source.loader != "jpegload" || !source.interlaced)
        return std::nullopt;
    std::shared_ptr<const std::string> bytes = TakeKeptBytes(scannedBytes);
    if (!bytes) {
        const off_t size = file().Size();
        bytes = std::make_shared<const std::string>(file().Head(static_cast<std::size_t>(size)));
        if (bytes->size() != static_cast<std::size_t>(size)) return std::nullopt;
    }
    const std::optional<std::string> scans = ScansForEighthScale(*bytes);
    if (!scans) return std::nullopt;
    // The blob is referenced by the load for as long as the image needs its bytes.
    VipsBlob* blob = vips_blob_copy(scans->data(), scans->size());
    vips::VImage image;
    try {
        image = vips::VImage::jpegload_buffer(
            blob, vips::VImage::option()->set("shrink", 8)->set("fail_on", FailOn(file())));
    } catch (...) {
        vips_area_unref(VIPS_AREA(blob));
        throw;
    }
    vips_area_unref(VIPS_AREA(blob));
    return ExactSize(ResizeImage(image, width, height), width, height);
}

// RGBA pixels into out's RGB and alpha; the alpha is kept only when some pixel is not opaque.
void SplitAlpha(const std::uint8_t* rgba, std::size_t pixels, RgbPicture& out) {
    out.rgb.resize(pixels * 3);
    out.alpha.resize(pixels);
    bool opaque = true;
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
        std::copy_n(rgba, 3, &out.rgb[i * 3]);
        out.alpha[i] = rgba[3];
        opaque = opaque && rgba[3] == 255;
    }
    if (opaque) out.alpha.clear();
}

Picture::Header HeaderOf(const vips::VImage& image) {
    Picture::Header header;
    header.width = image.width();
    header.height = image.height();
    header.orientation = OrientationOf(image);
    header.bands = image.bands();
    header.loader = LoaderOf(image);
    header.interlaced = vips_image_get_typeof(image.get_image(), "interlaced") != 0 &&
                        image.get_int("interlaced") != 0;
    return header;
}

}  // namespace

std::shared_ptr<const Picture> Picture::FromPage(
    vips::VImage source, const std::string& origin, std::optional<FileIdentity> rereadable,
    int page, int delayMs, std::uint64_t fileBytes, std::shared_ptr<const void> keepAlive,
    const std::shared_ptr<const std::string>& scannedBytes) {
    auto picture = std::shared_ptr<Picture>(new Picture());
    if (rereadable) {
        KeepBytes(scannedBytes);
        picture->scannedBytes_ = scannedBytes;
    }
    picture->header_ = HeaderOf(source);
    picture->source_ = Upright(std::move(source), picture->header_.orientation);
    picture->keepAlive_ = std::move(keepAlive);
    picture->origin_ = origin;
    picture->rereadable_ = rereadable;
    picture->page_ = page;
    picture->width_ = picture->source_.width();
    picture->height_ = picture->source_.height();
    picture->delayMs_ = delayMs;
    picture->fileBytes_ = fileBytes;
    return Register(std::move(picture));
}

std::shared_ptr<const Picture> Picture::FromGifFrame(std::shared_ptr<GifFrameSource> source,
                                                     int frame, const std::string& origin,
                                                     int delayMs, std::uint64_t fileBytes) {
    auto picture = std::shared_ptr<Picture>(new Picture());
    picture->width_ = source->Width();
    picture->height_ = source->Height();
    picture->frames_ = std::move(source);
    picture->frame_ = frame;
    picture->origin_ = origin;
    picture->delayMs_ = delayMs;
    picture->fileBytes_ = fileBytes;
    return Register(std::move(picture));
}

std::shared_ptr<const Picture> Picture::FromClipPage(std::shared_ptr<ClipFrames> clip, int page,
                                                     int delayMs) {
    auto picture = std::shared_ptr<Picture>(new Picture());
    picture->width_ = clip->Plan().width;
    picture->height_ = clip->Plan().height;
    picture->origin_ = clip->Path();
    picture->clip_ = std::move(clip);
    picture->frame_ = page;
    picture->delayMs_ = delayMs;
    return Register(std::move(picture));
}

vips::VImage Picture::Source() const {
    if (clip_) {
        const RgbPicture page = clip_->Page(frame_, clip_->Plan().width, clip_->Plan().height);
        VipsImage* image = vips_image_new_from_memory_copy(
            page.rgb.data(), page.rgb.size(), page.width, page.height, 3, VIPS_FORMAT_UCHAR);
        if (image == nullptr) throw ImagingError("Not enough memory for a page of a clip.");
        return vips::VImage(image);
    }
    return frames_ ? frames_->Frame(frame_) : source_;
}

std::shared_ptr<const std::uint8_t> Picture::GifFrameRgba() const {
    if (!frames_ || std::any_of(steps_.begin(), steps_.end(),
                                [](const Step& step) { return step.kind != Step::kConvert24; }))
        return nullptr;
    return frames_->FramePixels(frame_);
}

std::shared_ptr<const Picture> Picture::Register(std::shared_ptr<Picture> picture) {
    picture->handle_ = nextHandle++;
    std::lock_guard lock(registryMutex);
    if (registry.size() >= purgeAt) {
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
        purgeAt = std::max<std::size_t>(64, registry.size() * 2);
    }
    registry[picture->handle_] = picture;
    return picture;
}

std::shared_ptr<const Picture> Picture::Find(long handle) {
    std::lock_guard lock(registryMutex);
    const auto it = registry.find(handle);
    return it == registry.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const Picture> Picture::With(std::optional<Step> step, int delayMs) const {
    auto picture = std::shared_ptr<Picture>(new Picture(*this));
    if (step) {
        picture->steps_.push_back(*step);
        if (!IsConversion(*step)) {
            picture->width_ = step->width;
            picture->height_ = step->height;
        }
        // Such a picture is always read from its file again (see Build): holding the file's
        // decoder open would only cost memory for every page of a long animation.
        if (picture->ReadAgainAtItsSize(picture->steps_)) {
            picture->source_ = vips::VImage();
            picture->keepAlive_.reset();
        }
    }
    picture->delayMs_ = delayMs;
    return Register(std::move(picture));
}

std::shared_ptr<const Picture> Picture::Converted24() const {
    return With(Step{Step::kConvert24}, delayMs_);
}

std::shared_ptr<const Picture> Picture::Converted32(
    const std::optional<std::array<std::uint8_t, 3>>& matte) const {
    Step step{Step::kConvert32};
    step.matte = matte;
    return With(step, delayMs_);
}

bool Picture::KeepsAlpha(const std::vector<Step>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->kind == Step::kConvert32) return true;
        if (step->kind == Step::kConvert24) return false;
    }
    return false;
}

vips::VImage Picture::Converted(const vips::VImage& image, const std::vector<Step>& steps) {
    if (!KeepsAlpha(steps)) return ToRgb24(image);
    const auto last = std::find_if(steps.rbegin(), steps.rend(), IsConversion);
    return last->matte ? OnMatte(ToRgba32(image), *last->matte) : ToRgba32(image);
}

std::shared_ptr<const Picture> Picture::Resized(int width, int height) const {
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > kMaxPixels)
        throw ImagingError("Cannot resize a picture to " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels.");
    return With(Step{Step::kResize, 0, 0, width, height}, delayMs_);
}

std::shared_ptr<const Picture> Picture::Cropped(int left, int top, int width, int height) const {
    const int right = std::min(width_, left + std::max(width, 0));
    const int bottom = std::min(height_, top + std::max(height, 0));
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (right <= left || bottom <= top)
        throw ImagingError("The rectangle to cut lies outside the picture.");
    return With(Step{Step::kCrop, left, top, right - left, bottom - top}, delayMs_);
}

std::shared_ptr<const Picture> Picture::Turned(const PageTurn& turn) const {
    if (turn.IsNone()) return With(std::nullopt, delayMs_);
    Step step{Step::kTurn, 0, 0, turn.SwapsSides() ? height_ : width_,
              turn.SwapsSides() ? width_ : height_};
    step.turn = turn;
    return With(step, delayMs_);
}

std::shared_ptr<const Picture> Picture::WithDelay(int delayMs) const {
    return With(std::nullopt, delayMs);
}

bool Picture::ReadAgainAtItsSize(const std::vector<Step>& steps) const {
    std::size_t first = 0;
    while (first < steps.size() && IsConversion(steps[first])) ++first;
    return rereadable_ && !frames_ && first < steps.size() && steps[first].kind == Step::kResize;
}

vips::VImage Picture::Build(const std::vector<Step>& steps) const {
    std::size_t first = 0;
    while (first < steps.size() && IsConversion(steps[first])) ++first;
    vips::VImage image;
    std::size_t next = 0;
    if (ReadAgainAtItsSize(steps)) {
        // Read the file again at the size asked: JPEG decodes at 1/2, 1/4 or 1/8 scale
        // directly, so a big photo is never held at full size. The file is read as stored
        // and turned upright after.
        const bool turned = TurnsQuarter(header_.orientation);
        const int width = turned ? steps[first].height : steps[first].width;
        const int height = turned ? steps[first].width : steps[first].height;
        // Only from the file that was checked when the page was made: a file put in its
        // place since is refused, not read.
        std::unique_ptr<const RegularFile> file;
        const auto opened = [&]() -> const RegularFile& {
            if (!file) file = OpenAgain(origin_, *rereadable_);
            return *file;
        };
        const std::optional<vips::VImage> eighth =
            ProgressiveJpegAtEighth(header_, opened, scannedBytes_, width, height);
        if (eighth)
            image = *eighth;
        else if (header_.loader == kFlashPixLoader)
            // The smallest subimage that still holds the size asked for.
            image = ResizeImage(OpenFlashPixAtLeast(origin_, *rereadable_, width, height), width,
                                height);
        else {
            // The file before the options: options made ahead of a refusal would be lost
            // with it, as only the call they are given to frees them.
            const RegularFile& checked = opened();
            image = ThumbnailOf(checked, origin_, header_.loader, page_, width,
                                vips::VImage::option()
                                    ->set("height", height)
                                    ->set("size", VIPS_SIZE_FORCE)
                                    ->set("no_rotate", true));
        }
        image = Upright(ExactSize(image, width, height), header_.orientation);
        if (first > 0)
            image = Converted(image, std::vector<Step>(steps.begin(), steps.begin() + first));
        next = first + 1;
    } else {
        image = Source();
    }
    for (; next < steps.size(); ++next) {
        const Step& step = steps[next];
        switch (step.kind) {
            case Step::kConvert24:
                image = ToRgb24(image);
                break;
            case Step::kConvert32:
                image = ToRgba32(image);
                break;
            case Step::kResize:
                image =
                    ExactSize(ResizeImage(image, step.width, step.height), step.width, step.height);
                break;
            case Step::kCrop:
                image = image.extract_area(step.left, step.top, step.width, step.height);
                break;
            case Step::kTurn:
                image = TurnImage(image, step.turn);
                break;
        }
    }
    return image;
}

vips::VImage Picture::Pipeline(int width, int height) const {
    if (width == width_ && height == height_) return Converted(Build(steps_), steps_);
    std::vector<Step> steps = steps_;
    steps.push_back(Step{Step::kResize, 0, 0, width, height});
    return Converted(Build(steps), steps);
}

bool Picture::DataChecked() const {
    return rereadable_ && !frames_ && !clip_ && IsDataChecked(header_.loader);
}

void Picture::CheckData() const {
    CheckData(scannedBytes_.lock());
}

void Picture::CheckData(const std::shared_ptr<const std::string>& bytes) const {
    if (!DataChecked()) return;
    // Whichever way the page is read: the view from a few scans would not meet damage in
    // the others.
    CheckLoadedPictureData(*rereadable_, static_cast<off_t>(fileBytes_), origin_, header_.loader,
                           bytes.get());
}

RgbPicture Picture::Render(int width, int height) const {
    // A clip's frame is scaled and turned as it is decoded, with no libvips pipeline in
    // between.
    if (clip_ && std::all_of(steps_.begin(), steps_.end(),
                             [](const Step& step) { return step.kind != Step::kCrop; })) {
        PageTurn turn;
        for (const Step& step : steps_)
            if (step.kind == Step::kTurn) turn = turn.Then(step.turn);
        return clip_->Page(frame_, width, height, turn);
    }
    RgbPicture out;
    out.width = width;
    out.height = height;
    // The file's data is checked beside the decode, on a thread of its own: the two read it
    // at once, and the page waits for the slower, not for both in turn. A run of one worker
    // starts no thread.
    // The bytes a progressive JPEG was read into serve both, whichever lets go of them first.
    std::future<void> checked;
    const std::shared_ptr<const std::string> bytes = scannedBytes_.lock();
    if (DataChecked() && WorkerCount() == 1) {
        CheckData(bytes);
    } else if (DataChecked()) {
        try {
            checked = std::async(std::launch::async, [this, bytes] { CheckData(bytes); });
        } catch (const std::system_error&) {
            CheckData(bytes);  // no thread to be had
        }
    }
    try {
        const vips::VImage image = Pipeline(width, height);
        std::size_t size = 0;
        void* pixels = image.write_to_memory(&size);
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        if (image.bands() == 4) {
            SplitAlpha(bytes, size / 4, out);
        } else {
            out.rgb.assign(bytes, bytes + size);
        }
        g_free(pixels);
    } catch (const vips::VError& e) {
        if (checked.valid()) checked.get();  // the damage, when that is why it failed
        ThrowVipsError(origin_, e);
    }
    if (checked.valid()) checked.get();
    if (out.rgb.size() != static_cast<std::size_t>(width) * height * 3)
        throw ImagingError("The picture \"" + origin_ + "\" could not be rendered.");
    return out;
}

}  // namespace imaging
