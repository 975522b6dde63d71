// Saving assembled pages as one animated GIF file that appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "gifloom/imaging/gif/gif_size_fit.h"
#include "gifloom/imaging/gif/gif_writer.h"

namespace imaging {
class PictureEngine;
}

namespace output {

// What the finished file does to a file already at its path.
enum class Placing {
    kReplace,  // takes its place
    kAsNew,    // is not written over it: the save fails with EEXIST and the file stays
};

// A file that exists and whose mode gives nobody the right to write it. Such a file is
// never replaced, even by a user whom the system would let write it.
bool IsReadOnlyFile(const std::string& path);

// Throws std::system_error with the system's code when path cannot be written: a folder
// that does not let us create files in it (EACCES, EROFS, ...), or an existing file we may
// not write or that is read-only (EACCES). Nothing is created, truncated or deleted.
void ProveWritable(const std::string& path);

// Writes the pages of `pages` as an animated GIF89a at path, with the loop block when repeat
// is true and without it when false, whatever the pages' LoopPlayback says. The GIF is
// written in an unnamed file in path's folder (ReplacingFile), which takes path's name only
// when complete, so a failure or a kill leaves an existing file as it was and nothing new
// behind. Throws imaging::ImagingError when the pages cannot be written, std::system_error for
// a failing file operation. The observer hears of the writing's progress and, when it asks
// to, of pages whose pictures turn out unreadable only while written (the reason names the
// picture); those are left out. The pages are coded at quality.
// A repeating animation repeats loopCount more times after its first play (0: for ever).
// With Placing::kAsNew a file found at path when the new one is complete is kept, and
// std::system_error with EEXIST thrown.
void SaveAnimation(const imaging::PictureEngine& pages, const std::string& path, bool repeat,
                   const imaging::GifObserver& observer = {},
                   const imaging::GifQuality& quality = {}, std::uint16_t loopCount = 0,
                   Placing placing = Placing::kReplace);

// The same, in a file of at most maxBytes bytes, at the least loss
// from quality that fits (imaging::WriteAnimatedGifWithin). When nothing fits, nothing is
// written or replaced, and the result names the smallest size the file could have had.
imaging::GifFit SaveAnimationWithin(const imaging::PictureEngine& pages, const std::string& path,
                                    bool repeat, std::uintmax_t maxBytes,
                                    const imaging::GifObserver& observer = {},
                                    const imaging::GifQuality& quality = {},
                                    std::uint16_t loopCount = 0,
                                    Placing placing = Placing::kReplace);

}  // namespace output
