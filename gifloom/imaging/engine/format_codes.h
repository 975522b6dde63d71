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

// A save of the imaging control with every argument it takes.
struct SaveKind {
    int format;
    int bits;
    int quality;
    int option;
};
// Every page as one animated GIF at 8 bits per pixel.
inline constexpr SaveKind kSaveAnimatedGif{kSaveGif, 8, 255, 0};
// A divided page: the active page as a full-colour picture that loads back as it was.
inline constexpr SaveKind kSaveDividedPage{kSavePng, 24, -5, 0};

}  // namespace imaging
