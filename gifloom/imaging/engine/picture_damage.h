// Pictures whose data is damaged behind a good header: found once per file, refused unless
// their damage was let pass.
#pragma once

#include <string>

#include <vips/vips.h>

#include "platform/RegularFile.h"

namespace imaging {

// Throws ImagingError naming path when file, read by loader ("jpegload", "pngload"), is
// damaged: a JPEG cut short (its scans end before the end marker) or whose data libjpeg
// finds damaged, a PNG whose chunks or compressed data are (png_damage). The loaders' own word on
// it is lost now and then when the picture is decoded on several threads, or never said, and a grey
// or garbled picture would pass. Each file is checked once; a file whose damage was let pass
// (LetDamagePass) passes. whole: the file's bytes, when they were read already.
void CheckPictureData(const RegularFile& file, const std::string& path, const std::string& loader,
                      const std::string* whole = nullptr);

// As CheckPictureData, for a picture loaded from path when it named the file of identity
// and size, whose pixels libvips reads from the descriptor it keeps: checked from path while
// path still names that file (a look at the kept verdict, once it was checked). Once another
// file has taken its name, there is nothing left to read it by, and it passes.
void CheckLoadedPictureData(const FileIdentity& identity, off_t size, const std::string& path,
                            const std::string& loader, const std::string* whole = nullptr);

// Whether the data of pictures read by loader is checked.
bool IsDataChecked(const std::string& loader);

// Whether file's damage was let pass, so that its loads ask libvips not to fail on it.
bool DamageLetPass(const RegularFile& file);

// What libvips's loads of file fail on: a cut file, unless its damage was let pass.
inline VipsFailOn FailOn(const RegularFile& file) {
    return DamageLetPass(file) ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_TRUNCATED;
}

}  // namespace imaging
