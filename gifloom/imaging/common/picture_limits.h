// The largest pictures that any reader of picture files accepts, checked from headers.
#pragma once

namespace imaging {

// Pictures larger than this are refused from their header alone, before any pixel
// memory is asked for: a forged header must not make us allocate gigabytes.
inline constexpr long long kMaxPixels = 1LL << 30;  // 32768 x 32768
// Files of more pages are refused from their header (GIFs aside, whose frames are decoded
// one at a time): each page of a TIFF, WebP or HEIF file is opened as a whole image.
inline constexpr int kMaxPages = 1000;
// GIF frames are composed on a full RGBA screen in memory, so GIF screens are held lower.
inline constexpr long long kMaxGifPixels = 1LL << 26;  // 8192 x 8192

}  // namespace imaging
