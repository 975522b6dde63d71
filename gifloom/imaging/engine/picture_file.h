// Opening picture files through libvips: the checks that every load and query share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vips/vips8>

#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/engine/format_codes.h"
#include "gifloom/imaging/engine/load_failure.h"
#include "platform/RegularFile.h"

namespace imaging {

struct GifIndex;

// A picture file opened from its header: nothing is decoded until pixels are asked for.
// Every check and every read went through the one descriptor in `held`, so what was checked
// is what is read, whatever takes the file's name meanwhile.
struct OpenedFile {
    std::shared_ptr<const RegularFile> held;  // open while this is; its identity never changes
    vips::VImage
        image;  // page 0, or every page stacked top to bottom when allPages; none for a GIF
    std::shared_ptr<const GifIndex> gif;  // a GIF's frames, from its header walk
    std::string loader;                   // libvips's loader, e.g. "jpegload"
    int formatCode = kFormatOther;
    int pageCount = 1;
    int width = 0;              // of one page, upright (its orientation tag applied)
    int height = 0;             // of one page, upright
    int orientation = 1;        // the EXIF orientation tag, 1 to 8; 1 when there is none
    std::uint64_t bytes = 0;    // the file's size
    bool loopsForEver = false;  // a GIF whose loop block asks for endless repetition
    // A progressive JPEG's bytes as they were when its scans were counted; empty otherwise.
    std::shared_ptr<const std::string> scannedBytes;
};

// Starts libvips once per process; every entry point of the engine calls it.
void StartVips();

// Opens path (throws ImagingError: missing, unreadable, not a picture, unsupported, too
// large). allPages stacks every page of a multi-page file. A GIF is walked, not decoded.
OpenedFile OpenPictureFile(const std::string& path, bool allPages);

// path opened again, to be read once more: a page kept without its file open is read
// again only from the file it was checked in. Throws ImagingError when path names no file
// now, or another one.
std::unique_ptr<const RegularFile> OpenAgain(const std::string& path, const FileIdentity& identity);

// The picture of file (its page `page` alone; -1: a file of one page), read by loader
// (LoaderOf), at width (options as for libvips's thumbnail), through file's descriptor,
// failing on a truncated file unless its damage was let pass (its data is checked by the
// caller, CheckPictureData). A format that libvips reads only by name (BMP, through
// ImageMagick) is read by path, which must name file before and after.
vips::VImage ThumbnailOf(const RegularFile& file, const std::string& path,
                         const std::string& loader, int page, int width, vips::VOption* options);

// libvips's loader of image without the "_source" that loading from a descriptor adds:
// "jpegload" whichever way it was read; empty when image names none.
std::string LoaderOf(const vips::VImage& image);

// The EXIF orientation tag of image, 1 (as stored) to 8; 1 when it has none or another value.
int OrientationOf(const vips::VImage& image);
// Orientations 5 to 8 turn the picture a quarter: its stored width is its upright height.
inline bool TurnsQuarter(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
// image as it is meant to be seen, by orientation; the tag itself is dropped, so that the
// picture is never turned twice.
vips::VImage Upright(vips::VImage image, int orientation);

}  // namespace imaging
