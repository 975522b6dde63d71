// Preparing a GIF for libvips so that frames are composed as browsers show them.
#pragma once

#include <string>

namespace imaging {

// Browsers clear the area of a frame with disposal 2 ("restore to background") to
// transparent; libvips's decoder fills it with the background colour unless the frame
// has a transparent colour. This gives each such opaque frame a transparent index that
// none of its pixels can use (the size of its colour table), which changes nothing in
// the frame itself. Returns true when bytes changed. A malformed file is left to the
// decoder: the walk stops at the first block it does not understand.
bool MakeDisposalClearToTransparent(std::string& bytes);

// True when the file stops inside a block: the decoder would quietly show the frames
// before the cut, but the file is damaged. A file that ends after a whole block without
// the trailer byte is not cut short.
bool IsGifCutShort(const std::string& bytes);

}  // namespace imaging
