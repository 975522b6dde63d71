// Whether a name that someone else gave stays within a folder, links followed, and which file it
// names.
#include "platform/path_within.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on the links one name may pass through.
constexpr int kMaxLinks = 40;

// Descriptors of the folders the walk is in, the folder it started from first.
class FolderStack {
public:
    explicit FolderStack(int base) : folders_{base} {}
    ~FolderStack() {
        for (std::size_t i = 1; i < folders_.size(); ++i) ::close(folders_[i]);
    }
    FolderStack(const FolderStack&) = delete;
    FolderStack& operator=(const FolderStack&) = delete;

    int Top() const { return folders_.back(); }
    void Push(int fd) { folders_.push_back(fd); }
    // False at the folder it started from: ".." there leads out.
    bool Pop() {
        if (folders_.size() == 1) return false;
        ::close(folders_.back());
        folders_.pop_back();
        return true;
    }

private:
    std::vector<int> folders_;
};

std::deque<std::string> PartsOf(const fs::path& name) {
    std::deque<std::string> parts;
    for (const fs::path& part : name)
        if (!part.empty() && part != "." && part != "/") parts.push_back(part.string());
    return parts;
}

// The name resolved below base a part at a time, with RESOLVE_BENEATH's rules: "..", or a
// link, that leads above base, and any link to an absolute name, fail with EXDEV. Returns an
// O_PATH descriptor of what the name names, or -1 with errno set.
int WalkBeneath(int base, const fs::path& name) {
    FolderStack folders(base);
    std::deque<std::string> parts = PartsOf(name);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            if (!folders.Pop()) return errno = EXDEV, -1;
            continue;
        }
        const int fd = ::openat(folders.Top(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            const int error = errno;
            ::close(fd);
            return errno = error, -1;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
            ::close(fd);
            if (length < 0) return -1;
            target.resize(static_cast<std::size_t>(length));
            if (++links > kMaxLinks) return errno = ELOOP, -1;
            if (target.empty() || target.front() == '/') return errno = EXDEV, -1;
            // The link's own parts, then what follows it, from the folder that holds it.
            std::deque<std::string> through = PartsOf(target);
            // PartsOf drops "." and empty parts but keeps "..", which the loop handles.
            parts.insert(parts.begin(), through.begin(), through.end());
            continue;
        }
        if (parts.empty()) return fd;
        if (!S_ISDIR(status.st_mode)) {
            ::close(fd);
            return errno = ENOTDIR, -1;
        }
        folders.Push(fd);
    }
    // The name named the folder itself, or one it returned to.
    return ::fcntl(folders.Top(), F_DUPFD_CLOEXEC, 0);
}

// The kernel's resolution below base; -1 with errno ENOSYS where it has none.
int OpenBeneath(int base, const fs::path& name) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, base, name.c_str(), &how, sizeof how));
#else
    (void)base;
    (void)name;
    return errno = ENOSYS, -1;
#endif
}

}  // namespace

NamesWithin::NamesWithin(const fs::path& folder, bool walkOnly) : walkOnly_(walkOnly) {
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

NamesWithin::~NamesWithin() {
    if (folder_ >= 0) ::close(folder_);
}

NamesWithin::Named NamesWithin::Find(const fs::path& name) const {
    if (folder_ < 0 || name.empty() || name.is_absolute() ||
        name.native().find('\0') != std::string::npos ||
        std::find(name.begin(), name.end(), "..") != name.end())
        return {};
    int fd = walkOnly_ ? -1 : OpenBeneath(folder_, name);
    // No openat2 (older kernels, some sandboxes), or one that refuses these flags.
    if (walkOnly_ ||
        (fd < 0 && (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM)))
        fd = WalkBeneath(folder_, name);
    if (fd < 0) {
        // Led out of the folder, or round in a circle: outside, whether or not a file is
        // there. Anything else (nothing there, no permission) is within, with no file.
        if (errno == EXDEV || errno == ELOOP) return {};
        return {true, std::nullopt};
    }
    struct stat status {};
    Named named{true, std::nullopt};
    if (::fstat(fd, &status) == 0) named.identity = FileIdentity{status.st_dev, status.st_ino};
    ::close(fd);
    return named;
}
