// Creating, committing and discarding a file that replaces its target whole.
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// ".<name>.<six random characters>" in the target's folder, hidden so that listings of the
// folder pass over it while it is being written.
std::string NameBeside(const std::string& target, std::mt19937& random) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(0, start) + "." + target.substr(start) + ".";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    for (int i = 0; i < 6; ++i) name += kChars[pick(random)];
    return name;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target, std::optional<mode_t> mode)
    : target_(std::move(target)) {
    std::random_device seed;
    std::mt19937 random(seed());
    // Opened with 0666 rather than made by mkstemp, so that the kernel applies the umask
    // (or the folder's default ACL) as for any new file; reading the umask would change it
    // for a moment under other threads.
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        path_ = NameBeside(target_, random);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = LastError();
        path_.clear();
        return;
    }
    struct stat existing {};
    if (!mode && ::stat(target_.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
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

std::error_code ReplacingFile::Commit() {
    if (error_ || committed_) return error_;
    if (const std::error_code closed = Close()) return closed;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) return LastError();
    committed_ = true;
    return {};
}
