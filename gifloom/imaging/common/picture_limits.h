// The largest pictures that any reader of picture files accepts, checked from headers.
#pragma once

#include <cstddef>

namespace imaging {

// Pictures larger than this are refused from their header alone, before any pixel
// memory is asked for: a forged header must not make us allocate gigabytes.
inline constexpr long long kMaxPixels = 1LL << 30;  // 32768 x 32768
// Files of more pages are refused from their header (GIFs aside, whose frames are decoded
// one at a time): each page of a TIFF, WebP or HEIF file is opened as a whole image.
inline constexpr int kMaxPages = 1000;
// A GIF's screen, read or written, is held lower: a reader composes the frames on a full
// RGBA screen, and the writer holds 5 bytes per screen pixel for each page in flight. The
// bound is a square's pixels, and messages name it by that square's side.
inline constexpr long long kMaxGifScreenSquareSide = 8192;
inline constexpr long long kMaxGifPixels = kMaxGifScreenSquareSide * kMaxGifScreenSquareSide;

// GIFs of more frames are refused: each frame is a page that divide writes as a file of
// its own, and a file of frames that draw nothing costs a dozen bytes a frame. The bound
// lies past the 32767 pages that a 16-bit page number reaches, so those stay divisible.
// Every writer of a GIF (an animation of pictures or of a clip) is held to it, so that
// what we write can be read back.
inline constexpr std::size_t kMaxGifFrames = 65535;

}  // namespace imaging
