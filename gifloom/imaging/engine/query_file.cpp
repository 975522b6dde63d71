// The file information of a picture, read from its header without decoding the picture.
#include "gifloom/imaging/engine/query_file.h"

#include "gifloom/imaging/engine/picture_file.h"
#include "gifloom/imaging/gif/gif_index.h"

namespace imaging {

FileInfo QueryFile(const std::string& path) {
    const OpenedFile file = OpenPictureFile(path, false);
    FileInfo info{file.pageCount, file.width, file.height, file.formatCode,
                  file.gif ? file.gif->loopCount : -1};
    if (file.gif)
        for (const GifFrameInfo& frame : file.gif->frames) info.delaysMs.push_back(frame.delayMs);
    return info;
}

}  // namespace imaging
