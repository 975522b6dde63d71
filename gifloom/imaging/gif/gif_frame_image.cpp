// A GIF's composed frames as picture library images, reading the frames where they lie.
#include <vips/vips8>

#include "gifloom/imaging/gif/GifFrameSource.h"

namespace imaging {
namespace {

void* TakeCounted(std::size_t bytes) {
    void* buffer = vips_tracked_malloc(bytes);
    if (!buffer) vips_error_clear();
    return buffer;
}

}  // namespace

FrameMemory PictureLibraryFrameMemory() {
    return {TakeCounted, vips_tracked_free};
}

vips::VImage GifFrameSource::Frame(int frame) {
    const std::shared_ptr<const std::uint8_t> pixels = FramePixels(frame);
    // The image reads the frame where it is and keeps it alive as long as it lives.
    VipsImage* image =
        vips_image_new_from_memory(pixels.get(), 4 * static_cast<std::size_t>(Width()) * Height(),
                                   Width(), Height(), 4, VIPS_FORMAT_UCHAR);
    if (!image) throw vips::VError();
    g_object_set_data_full(
        G_OBJECT(image), "gifloom-gif-frame", new std::shared_ptr<const std::uint8_t>(pixels),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(p); });
    image->Type = VIPS_INTERPRETATION_sRGB;
    return vips::VImage(image, vips::STEAL);
}

}  // namespace imaging
