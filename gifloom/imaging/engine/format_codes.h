// The format codes that a file's information reports and that saving takes.
#pragma once

namespace imaging {

// Format codes reported for a file. 2 and 20 are fixed by the callers (GIF, and the
// lossless format that divided pages are written in); the others tell formats apart.
enum FormatCode : int {
    kFormatOther = 1,  // any other picture format that libvips reads (WebP, HEIF, ...)
    kFormatGif = 2,
    kFormatTiff = 3,
    kFormatFlashPix = 4,
    kFormatBmp = 6,
    kFormatJpeg = 10,
    kFormatPng = 20,
};

// Save formats: an animated GIF of every page, or the active page as a lossless picture.
inline constexpr int kSaveGif = kFormatGif;
inline constexpr int kSavePng = kFormatPng;

}  // namespace imaging
