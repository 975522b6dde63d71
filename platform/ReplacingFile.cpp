// Creating, committing and discarding a file that replaces its target whole.
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The folder part of path with its trailing separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that path finally stands for: symbolic links followed one by one, a relative
// link read from the link's own folder. A name that is no link, or does not exist yet (a
// link to a file still to be made), ends the walk. Bounded like the kernel's own walk.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) break;
        const std::string to(link, static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : FolderOf(path) + to;
    }
    return path;
}

std::string SystemTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// An existing regular file that this process may write, opened without waiting on a pipe.
bool WritableRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

std::error_code WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastError();
        if (n == 0) return {EIO, std::generic_category()};
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Writes the whole of from over to, which keeps its inode, owner and permissions, and cuts
// it to the new length.
std::error_code CopyOver(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return LastError();
    const int out = ::open(to.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
        const std::error_code error = LastError();
        ::close(in);
        return error;
    }
    std::error_code error;
    struct stat status {};
    if (::fstat(out, &status) != 0)
        error = LastError();
    else if (!S_ISREG(status.st_mode))
        error = {EINVAL, std::generic_category()};
    off_t length = 0;
    char buffer[1 << 16];
    while (!error) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = LastError();
        if (got <= 0) break;
        error = WriteAll(out, buffer, static_cast<std::size_t>(got));
        length += got;
    }
    if (!error && ::ftruncate(out, length) != 0) error = LastError();
    if (::close(out) != 0 && !error) error = LastError();
    ::close(in);
    return error;
}

}  // namespace

bool ReplacingFile::CreateIn(const std::string& folder) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    // Opened with 0666 rather than made by mkstemp, so that the kernel applies the umask
    // (or the folder's default ACL) as for any new file; reading the umask would change it
    // for a moment under other threads. Hidden, so that listings of the folder pass over it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = folder + ".gifloom-";
        for (int i = 0; i < 10; ++i) path_ += kChars[pick(random)];
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    error_ = LastError();
    path_.clear();
    return false;
}

ReplacingFile::ReplacingFile(std::string target, std::optional<mode_t> mode)
    : target_(std::move(target)), replaced_(FollowLinks(target_)) {
    if (CreateIn(FolderOf(replaced_))) {
        struct stat existing {};
        if (!mode && ::stat(replaced_.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    } else {
        const std::error_code beside = error_;
        // Only a folder closed to new files: on a full disk, writing in place could leave
        // the target half written where the failure now leaves it whole.
        const bool closed =
            beside == std::errc::permission_denied || beside == std::errc::operation_not_permitted;
        if (!closed || !WritableRegularFile(replaced_) || !CreateIn(SystemTempFolder())) {
            error_ = beside;
            return;
        }
        error_.clear();
        inPlace_ = true;
        // The content waits where nobody else may read it until it is copied over.
        mode = 0600;
    }
    if (mode && ::fchmod(fd_, *mode) != 0) {
        error_ = LastError();
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        path_.clear();
    }
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

std::error_code ReplacingFile::Close() {
    if (fd_ < 0) return error_;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) error_ = LastError();
    return error_;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

std::error_code ReplacingFile::CommitAsNew() {
    if (error_ || committed_) return error_;
    if (const std::error_code closed = Close()) return closed;
    // A file written in place stands in for an existing target, which is no new file.
    if (inPlace_) return {EEXIST, std::generic_category()};
    if (RenameWithoutReplacing(path_, replaced_) != 0) return LastError();
    committed_ = true;
    return {};
}

std::error_code ReplacingFile::Commit() {
    if (error_ || committed_) return error_;
    if (const std::error_code closed = Close()) return closed;
    if (inPlace_) {
        if (const std::error_code copied = CopyOver(path_, replaced_)) return copied;
        ::unlink(path_.c_str());
    } else if (std::rename(path_.c_str(), replaced_.c_str()) != 0) {
        return LastError();
    }
    committed_ = true;
    return {};
}
