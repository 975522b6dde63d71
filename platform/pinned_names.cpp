// Names bound to the file that was checked under them, so that no later open reads another.
#include "platform/pinned_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

// Pinned as a make job's pictures are read; opened from the writer's workers too.
std::mutex mutex;
std::map<std::string, std::optional<FileIdentity>>& Pins() {
    static std::map<std::string, std::optional<FileIdentity>> pins;
    return pins;
}

}  // namespace

void PinName(const std::string& path, std::optional<FileIdentity> identity) {
    const std::lock_guard lock(mutex);
    Pins()[path] = identity;
}

int OpenPinned(const std::string& path, int flags) {
    std::optional<std::optional<FileIdentity>> pinned;
    {
        const std::lock_guard lock(mutex);
        if (const auto pin = Pins().find(path); pin != Pins().end()) pinned = pin->second;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || !pinned) return fd;
    struct stat status {};
    const bool same = ::fstat(fd, &status) == 0 && pinned->has_value() &&
                      FileIdentity{status.st_dev, status.st_ino} == **pinned;
    if (same) return fd;
    ::close(fd);
    errno = pinned->has_value() ? ESTALE : ENOENT;
    return -1;
}
