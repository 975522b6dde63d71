// Save: a writability check that changes nothing, and the GIF written beside its target.
#include "gifloom/output/save_animation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/output/loop_removal.h"
#include "platform/ReplacingFile.h"

namespace output {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

bool IsReadOnlyFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void ProveWritable(const std::string& path) {
    if (IsReadOnlyFile(path)) ThrowErrno(EACCES, path);
    // An existing file must let us write it: a read-only file is not silently replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        ThrowErrno(errno, path);
    }
    // The folder must take a new file, as the replacement is made there.
    ReplacingFile probe(path);
    if (!probe.Created()) throw std::system_error(probe.Error(), path);
}

namespace {

// The loop block the writer puts in a looping animation, which Save cuts when it must not repeat.
constexpr std::uintmax_t kLoopBlockBytes = 19;

// Cuts the loop block when the animation is to play once, checks the file and puts it in place.
void Finish(ReplacingFile& file, const std::string& path, bool repeat, std::uint16_t loopCount,
            Placing placing) {
    // The writer's block loops for ever; a count is set in the unnamed file before it is
    // put in place.
    if (repeat && loopCount != 0 && !SetLoopCount(file.Descriptor(), loopCount))
        ThrowErrno(EIO, path);
    if (!repeat) CutLoopBlock(file.Descriptor());
    struct stat status {};
    if (::fstat(file.Descriptor(), &status) != 0) ThrowErrno(errno, path);
    if (status.st_size == 0) ThrowErrno(EIO, path);
    const std::error_code error = placing == Placing::kReplace ? file.Commit() : file.CommitAsNew();
    if (error) throw std::system_error(error, path);
}

// The file beside the target that the writer writes into.
void CheckCreated(const ReplacingFile& file, const std::string& path) {
    if (!file.Created()) throw std::system_error(file.Error(), path);
}

}  // namespace

void SaveAnimation(const imaging::PictureEngine& pages, const std::string& path, bool repeat,
                   const imaging::GifObserver& observer, const imaging::GifQuality& quality,
                   std::uint16_t loopCount, Placing placing) {
    ReplacingFile file(path);
    CheckCreated(file, path);
    pages.SaveTo(file.Out(), imaging::kSaveGif, 8, observer, quality);
    Finish(file, path, repeat, loopCount, placing);
}

imaging::GifFit SaveAnimationWithin(const imaging::PictureEngine& pages, const std::string& path,
                                    bool repeat, std::uintmax_t maxBytes,
                                    const imaging::GifObserver& observer,
                                    const imaging::GifQuality& quality, std::uint16_t loopCount,
                                    Placing placing) {
    // The writer's file carries the loop block whenever the pages loop; the one cut afterwards
    // does not count against the limit.
    const std::uintmax_t cut = pages.LoopPlayback() && !repeat ? kLoopBlockBytes : 0;
    ReplacingFile file(path);
    CheckCreated(file, path);
    imaging::GifFit fit = pages.SaveGifWithin(file.Out(), maxBytes + cut, observer, quality);
    fit.bytes -= std::min(fit.bytes, cut);
    if (fit.fits) Finish(file, path, repeat, loopCount, placing);
    return fit;
}

}  // namespace output
