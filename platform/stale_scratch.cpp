// Scratch names that carry their program's process id, and the removal of those whose
// program is gone.
#include "platform/stale_scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace {

// Whether process pid may still run: kill(pid, 0) fails with ESRCH only for none. Another
// user's process answers EPERM and counts as running.
bool Running(pid_t pid) {
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The process id a name of prefix carries, or 0.
pid_t OwnerOf(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return 0;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || *end != '-' || pid <= 0) return 0;
    return pid;
}

// The files in folder fd, then the folder itself; nothing deeper, as ours hold files only.
void RemoveFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                ::unlinkat(fd, entry->d_name, 0);
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::string ScratchStem(const std::string& prefix) {
    return prefix + std::to_string(::getpid()) + "-";
}

void RemoveStaleScratch(const std::string& folder, const std::string& prefix, bool folders) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> done;
    {
        const std::lock_guard lock(mutex);
        if (!done.emplace(folder, prefix).second) return;
    }
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = OwnerOf(entry->d_name, prefix);
        if (owner == 0 || Running(owner)) continue;
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != me)
            continue;
        if (S_ISREG(status.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
        else if (folders && S_ISDIR(status.st_mode))
            RemoveFolder(fd, entry->d_name);
    }
    ::closedir(dir);
}
