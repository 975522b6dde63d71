// Opening a file for reading only when it is a regular file, without waiting on pipes or devices.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pinned_names.h"

RegularFile::RegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO with no writer, or some devices, would otherwise wait for
    // ever; on a regular file it changes nothing. O_NOCTTY: a terminal is not taken over.
    const int fd = OpenPinned(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        // A socket cannot be opened at all; it is still something other than a picture.
        struct stat status {};
        if (error_ == ENXIO || error_ == EOPNOTSUPP) {
            if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
                error_ = 0;
                other_ = true;
            }
        }
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error_ = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        folder_ = S_ISDIR(status.st_mode);
        other_ = !folder_;
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = status.st_size;
    identity_ = {status.st_dev, status.st_ino};
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string RegularFile::ReadAt(off_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (fd_ >= 0 && got < count) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool IsOtherThanRegularFile(const std::string& path) {
    const RegularFile file(path);
    return file.IsFolder() || file.IsOtherKind();
}
