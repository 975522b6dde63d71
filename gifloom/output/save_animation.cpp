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
    if (!probe.Created()) ThrowErrno(probe.Error().value(), path);
}

namespace {

// The loop block the writer puts in a looping animation, which Save cuts when it must not repeat.
constexpr std::uintmax_t kLoopBlockBytes = 19;

// Cuts the loop block when the animation is to play once, checks the file and puts it in place.
void Finish(ReplacingFile& file, const std::string& path, bool repeat, std::uint16_t loopCount,
            Placing placing) {
    // The writer's block loops for ever; a count is set in the scratch file before it is
    // put in place.
    if (repeat && loopCount != 0 && !SetLoopCount(file.Path(), loopCount)) ThrowErrno(EIO, path);
    if (!repeat) {
        std::error_code openError;
        const LoopRemoval outcome = RemoveLoopBlock(file.Path(), &openError);
        if (outcome == LoopRemoval::kCannotOpen)
            ThrowErrno(openError ? openError.value() : EIO, path);
    }
    struct stat status {};
    if (::stat(file.Path().c_str(), &status) != 0) ThrowErrno(errno, path);
    if (status.st_size == 0) ThrowErrno(EIO, path);
    const std::error_code error =
        placing == Placing::kReplace ? file.Commit() : file.CommitAsNew();
    if (error) ThrowErrno(error.value(), path);
}

// The writer names the file it writes, which is the scratch file: its failures are told
// with the name the user gave.
template <class Work>
auto NamingTarget(const ReplacingFile& file, const std::string& path, Work work) {
    try {
        return work();
    } catch (const imaging::ImagingError& error) {
        std::string text = error.UserText();
        const std::string& scratch = file.Path();
        for (std::size_t at = text.find(scratch); at != std::string::npos;
             at = text.find(scratch, at + path.size()))
            text.replace(at, scratch.size(), path);
        throw imaging::ImagingError(text);
    }
}

// The name beside the target that the writer writes to.
void Reserve(ReplacingFile& file, const std::string& path) {
    if (!file.Created()) ThrowErrno(file.Error().value(), path);
    if (const std::error_code error = file.Close()) ThrowErrno(error.value(), path);
}

}  // namespace

void SaveAnimation(const imaging::PictureEngine& pages, const std::string& path, bool repeat,
                   const imaging::GifObserver& observer, const imaging::GifQuality& quality,
                   std::uint16_t loopCount, Placing placing) {
    ReplacingFile file(path);
    Reserve(file, path);
    NamingTarget(file, path,
                 [&] { pages.SaveToFile(file.Path(), imaging::kSaveGif, 8, observer, quality); });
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
    Reserve(file, path);
    imaging::GifFit fit = NamingTarget(file, path, [&] {
        return pages.SaveGifWithin(file.Path(), maxBytes + cut, observer, quality);
    });
    fit.bytes -= std::min(fit.bytes, cut);
    if (fit.fits) Finish(file, path, repeat, loopCount, placing);
    return fit;
}

}  // namespace output
