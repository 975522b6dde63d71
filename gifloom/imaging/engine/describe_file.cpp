// What a picture file or a clip holds, in the terms a user reads, from its header, a GIF's
// blocks and a clip's packets.
#include "gifloom/imaging/engine/describe_file.h"

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "gifloom/imaging/engine/picture_file.h"

namespace imaging {
namespace {

// libvips names its loaders after the format; a HEIF file tells its coding apart.
std::string FormatNameOf(const OpenedFile& file) {
    struct Name {
        const char* loader;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {"jpegload", "JPEG"},      {"pngload", "PNG"},   {"gifload", "GIF"},
        {"tiffload", "TIFF"},      {"webpload", "WebP"}, {"jxlload", "JPEG XL"},
        {"jp2kload", "JPEG 2000"}, {"svgload", "SVG"},   {"ppmload", "PPM"},
        {"magickload", "BMP"},
    };
    if (file.formatCode == kFormatFlashPix) return "FlashPix";
    if (file.loader.starts_with("heifload")) {
        const bool av1 = vips_image_get_typeof(file.image.get_image(), "heif-compression") != 0 &&
                         file.image.get_string("heif-compression") == std::string("av1");
        return av1 ? "AVIF" : "HEIF";
    }
    for (const Name& name : kNames)
        if (file.loader.starts_with(name.loader)) return name.name;
    return file.loader;
}

// The clip at path, with the pages make takes at its default rate.
FileDescription DescribeClipFile(const std::string& path) {
    const ClipSampling sampling;
    const ClipPlan plan = DescribeClip(path, sampling);
    FileDescription description;
    description.formatName = plan.facts.container;
    description.pageCount = plan.pageCount;
    description.width = plan.width;
    description.height = plan.height;
    description.clip = plan.facts;
    description.turnDegrees = plan.quarterTurns * 90;
    description.pagesPerSecond = sampling.fps;
    return description;
}

}  // namespace

FileDescription DescribeFile(const std::string& path) {
    OpenedFile file;
    try {
        file = OpenPictureFile(path, false);
    } catch (const ImagingError&) {
        // As make takes it: a file that is no picture may be a clip; if not, the picture's
        // reason stands.
        if (!LooksLikeClip(path)) throw;
        return DescribeClipFile(path);
    }
    FileDescription description;
    description.formatName = FormatNameOf(file);
    description.pageCount = file.pageCount;
    description.width = file.width;
    description.height = file.height;
    description.orientation = file.orientation;
    const bool turned = TurnsQuarter(file.orientation);
    description.storedWidth = turned ? file.height : file.width;
    description.storedHeight = turned ? file.width : file.height;
    if (file.gif) {
        DescribeGif(*file.gif, description);
        return description;
    }
    const vips::VImage& image = file.image;
    description.channels = image.bands();
    description.bitsPerSample = image.format() == VIPS_FORMAT_USHORT  ? 16
                                : image.format() == VIPS_FORMAT_FLOAT ? 32
                                                                      : 8;
    description.transparency = image.has_alpha();
    if (vips_image_get_typeof(image.get_image(), "palette-bit-depth") != 0)
        description.paletteBits = image.get_int("palette-bit-depth");
    return description;
}

}  // namespace imaging
