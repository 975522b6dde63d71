// A GIF opened and described by the in-house reader alone, without the picture library.
#pragma once

#include <memory>
#include <string>

#include "gifloom/imaging/engine/describe_file.h"
#include "gifloom/imaging/gif/gif_index.h"

namespace imaging {

// True when path is a regular file that starts with a GIF's signature. Anything else (a
// missing file, a folder, another format) is the picture library's to open and explain.
bool IsGifFile(const std::string& path);

// path's frame index, held to the bounds that every reader of pictures holds a GIF to.
// Throws ImagingError for a file that is no GIF, is too large, or claims more than it holds.
std::shared_ptr<const GifIndex> OpenGif(const std::string& path);
// The same of the file already open as descriptor, which path names in messages.
std::shared_ptr<const GifIndex> OpenGif(int descriptor, const std::string& path);

// Fills what gif's blocks tell into description.
void DescribeGif(const GifIndex& gif, FileDescription& description);
// The whole description of the GIF path. Throws as OpenGif.
FileDescription DescribeGifFile(const std::string& path);

}  // namespace imaging
