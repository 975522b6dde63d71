// A GIF opened and described by the in-house reader alone, without the picture library.
#include "gifloom/imaging/engine/describe_gif.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "platform/pinned_names.h"

namespace imaging {

bool IsGifFile(const std::string& path) {
    // O_NONBLOCK: a FIFO named as a picture must not stop the check.
    const int fd = OpenPinned(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    char head[6] = {};
    const bool gif = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                     (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
    ::close(fd);
    return gif;
}

namespace {

std::shared_ptr<const GifIndex> Bounded(const std::string& path, GifIndex index) {
    auto gif = std::make_shared<const GifIndex>(std::move(index));
    // A GIF's frames are decoded one after another from its index, so its frame count is
    // bounded by the pixels they add up to, not by the page limit.
    const long long pixels = static_cast<long long>(gif->width) * gif->height;
    const long long pages = static_cast<long long>(gif->frames.size());
    if (gif->width <= 0 || gif->height <= 0 || pixels > kMaxGifPixels ||
        pixels * pages > kMaxPixels)
        throw ImagingError("The picture \"" + path + "\" is too large (" +
                           std::to_string(gif->width) + " x " + std::to_string(gif->height) +
                           " pixels, " + std::to_string(pages) +
                           (pages == 1 ? " page)." : " pages)."));
    CheckGifFramesFitFile(path, *gif);
    return gif;
}

}  // namespace

std::shared_ptr<const GifIndex> OpenGif(const std::string& path) {
    return Bounded(path, IndexGif(path));
}

std::shared_ptr<const GifIndex> OpenGif(int descriptor, const std::string& path) {
    return Bounded(path, IndexGif(descriptor, path));
}

void DescribeGif(const GifIndex& gif, FileDescription& description) {
    int colours = static_cast<int>(gif.globalTable.size() / 3);
    for (const GifFrameInfo& frame : gif.frames) {
        description.delaysMs.push_back(frame.delayMs);
        colours = std::max(colours, static_cast<int>(frame.localTable.size() / 3));
        if (frame.transparent >= 0) description.transparency = true;
    }
    description.colours = colours;
    description.loopCount = gif.loopCount;
    description.channels = 3;
    // No tag turns a GIF: it is stored as it is shown.
    description.storedWidth = gif.width;
    description.storedHeight = gif.height;
}

FileDescription DescribeGifFile(const std::string& path) {
    const std::shared_ptr<const GifIndex> gif = OpenGif(path);
    FileDescription description;
    description.formatName = "GIF";
    description.pageCount = static_cast<int>(gif->frames.size());
    description.width = gif->width;
    description.height = gif->height;
    DescribeGif(*gif, description);
    return description;
}

}  // namespace imaging
