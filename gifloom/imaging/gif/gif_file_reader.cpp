// Reading a file in order through a small buffer, for GIF walks and frame decoding.
#include "gifloom/imaging/gif/gif_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gifloom/imaging/common/ImagingError.h"
#include "platform/pinned_names.h"

namespace imaging {

GifFileReader::GifFileReader(const std::string& path) {
    // Not blocking: a pipe put in the file's place is refused, not waited on.
    Adopt(OpenPinned(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), path);
}

GifFileReader::GifFileReader(int descriptor, const std::string& path) {
    // Reads go through pread, so the offset the duplicate shares is never moved.
    Adopt(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0), path);
}

void GifFileReader::Adopt(int fd, const std::string& path) {
    fd_ = fd;
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        const int error = errno;
        if (fd_ >= 0) ::close(fd_);
        if (error == ESTALE)
            throw ImagingError("The file \"" + path +
                               "\" was replaced by another since it was opened.");
        throw ImagingError("Cannot open the file \"" + path + "\" for reading (" +
                           std::strerror(error) + ").");
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw ImagingError("\"" + path + "\" is not a picture file.");
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    device_ = status.st_dev;
    inode_ = status.st_ino;
}

GifFileReader::~GifFileReader() {
    ::close(fd_);
}

void GifFileReader::Seek(std::uint64_t pos) {
    pos_ = pos;
}

bool GifFileReader::Fill() {
    if (pos_ >= size_) return false;
    ssize_t got = 0;
    do {
        got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(pos_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;  // the file shrank since it was opened
    bufferStart_ = pos_;
    bufferEnd_ = pos_ + static_cast<std::uint64_t>(got);
    return true;
}

bool GifFileReader::Read(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!Next(out[i])) return false;
    }
    return true;
}

}  // namespace imaging
