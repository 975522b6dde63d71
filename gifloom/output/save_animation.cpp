// Save: a writability check that changes nothing, and the GIF written beside its target.
#include "gifloom/output/save_animation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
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

// Checks the written file and puts it in place.
void Finish(ReplacingFile& file, const std::string& path, Placing placing) {
    struct stat status {};
    if (::fstat(file.Descriptor(), &status) != 0) ThrowErrno(errno, path);
    if (status.st_size == 0) ThrowErrno(EIO, path);
    const std::error_code error = placing == Placing::kReplace ? file.Commit() : file.CommitAsNew();
    if (error) throw std::system_error(error, path);
}

// The writer codes the loop block as asked: a file that must play once is never edited
// after it is written.
std::optional<std::uint16_t> LoopOf(bool repeat, std::uint16_t loopCount) {
    if (!repeat) return std::nullopt;
    return loopCount;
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
    pages.SaveGif(file.Out(), LoopOf(repeat, loopCount), observer, quality);
    Finish(file, path, placing);
}

imaging::GifFit SaveAnimationWithin(const imaging::PictureEngine& pages, const std::string& path,
                                    bool repeat, std::uintmax_t maxBytes,
                                    const imaging::GifObserver& observer,
                                    const imaging::GifQuality& quality, std::uint16_t loopCount,
                                    Placing placing) {
    ReplacingFile file(path);
    CheckCreated(file, path);
    const imaging::GifFit fit =
        pages.SaveGifWithin(file.Out(), maxBytes, LoopOf(repeat, loopCount), observer, quality);
    if (fit.fits) Finish(file, path, placing);
    return fit;
}

}  // namespace output
