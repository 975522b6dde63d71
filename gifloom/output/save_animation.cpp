// Save: a writability check that changes nothing, and the GIF written beside its target.
#include "gifloom/output/save_animation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "gifloom/imaging/PictureEngine.h"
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
    if (!probe.Created()) ThrowErrno(probe.Error().value(), path);
}

void SaveAnimation(const imaging::PictureEngine& pages, const std::string& path, bool repeat,
                   const imaging::GifObserver& observer) {
    ReplacingFile file(path);
    if (!file.Created()) ThrowErrno(file.Error().value(), path);
    if (const std::error_code error = file.Close()) ThrowErrno(error.value(), path);
    pages.SaveToFile(file.Path(), imaging::kSaveGif, 8, observer);
    if (!repeat) {
        std::error_code openError;
        const LoopRemoval outcome = RemoveLoopBlock(file.Path(), &openError);
        if (outcome == LoopRemoval::kCannotOpen)
            ThrowErrno(openError ? openError.value() : EIO, path);
    }
    struct stat status {};
    if (::stat(file.Path().c_str(), &status) != 0) ThrowErrno(errno, path);
    if (status.st_size == 0) ThrowErrno(EIO, path);
    if (const std::error_code error = file.Commit()) ThrowErrno(error.value(), path);
}

}  // namespace output
