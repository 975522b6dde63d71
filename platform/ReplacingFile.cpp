// Creating, committing and discarding a file that replaces its target whole.
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/stale_scratch.h"

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The folder part of path with its trailing separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the kernel's rule for links in shared folders (protected_symlinks) lets this
// process follow the link that link describes, in a folder described by folder: in a sticky
// folder that anyone may write to, only a link of this user's or of the folder's owner is
// followed, so that another user's link cannot turn our write onto a file of their choosing.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The file that path finally stands for: symbolic links followed one by one, a relative
// link read from the link's own folder, each only where MayFollow allows (refused is then
// set). A name that is no link, or does not exist yet (a link to a file still to be made),
// ends the walk. Bounded like the kernel's own walk.
std::string FollowLinks(std::string path, bool& refused) {
    refused = false;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        const std::string folder = FolderOf(path);
        struct stat holder {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &holder) != 0 ||
            !MayFollow(link, holder)) {
            refused = true;
            break;
        }
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof to) break;
        const std::string target(to, static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : folder + target;
    }
    return path;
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

constexpr char kHiddenPrefix[] = ".gifloom-";

// A hidden name in folder, short whatever the target's, so that any name the system allows
// can be replaced. It carries our process id, so that a later run can tell that a name left
// by kill -9 is nobody's and remove it (RemoveStaleScratch).
std::string HiddenName(const std::string& folder) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string name = folder + ScratchStem(kHiddenPrefix);
    for (int i = 0; i < 10; ++i) name += kChars[pick(random)];
    return name;
}

// The unnamed file's path through /proc, which linkat follows without the privilege that
// AT_EMPTY_PATH asks for.
std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Renames from to to unless to exists, where rename() would replace it: 0, or -1 with errno
// (EEXIST when to exists). The check and the rename are one step; a file system without
// such a rename gets a hard link, which fails the same way, and from is then removed.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

class Placement : public std::error_category {
public:
    const char* name() const noexcept override { return "placement"; }
    std::string message(int value) const override {
        if (value == static_cast<int>(PlacementError::kLinkNotFollowed))
            return "a symbolic link in a shared folder (sticky, writable by all) that belongs "
                   "to neither you nor the folder's owner is not written through; remove it "
                   "or choose another name";
        return "the folder takes no new files, and the file is not written over in place, "
               "where a failure would leave it damaged; allow new files in the folder or "
               "choose another";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        return value == static_cast<int>(PlacementError::kLinkNotFollowed)
                   ? std::errc::operation_not_permitted
                   : std::errc::permission_denied;
    }
};

}  // namespace

const std::error_category& PlacementCategory() {
    static const Placement category;
    return category;
}

std::error_code FolderTakesNoNewFiles() {
    return {static_cast<int>(PlacementError::kFolderTakesNoNewFiles), PlacementCategory()};
}

std::error_code LinkNotFollowed() {
    return {static_cast<int>(PlacementError::kLinkNotFollowed), PlacementCategory()};
}

bool ReplacingFile::CreateUnnamed(const std::string& folder) {
    // Opened with 0666, so that the kernel applies the umask (or the folder's default ACL)
    // as for any new file; reading the umask would change it for a moment under other threads.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

bool ReplacingFile::CreateNamed(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = HiddenName(folder);
        // The file and its registration come as one step, so no signal finds one alone.
        const SignalsHeld held;
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            scratch_ = name;
            registered_ = RegisterScratch(name);
            return true;
        }
        if (errno != EEXIST) break;
    }
    return false;
}

ReplacingFile::ReplacingFile(std::string target, std::optional<mode_t> mode)
    : target_(std::move(target)) {
    bool refused = false;
    replaced_ = FollowLinks(target_, refused);
    if (refused) {
        error_ = LinkNotFollowed();
        return;
    }
    const std::string folder = FolderOf(replaced_);
    RemoveStaleScratch(folder, kHiddenPrefix, false);
    if (!CreateUnnamed(folder)) {
        // Only where the file system has no unnamed files does a named one stand in.
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        if (!unsupported || !CreateNamed(folder)) {
            error_ = LastError();
            const bool closed = error_ == std::errc::permission_denied ||
                                error_ == std::errc::operation_not_permitted;
            if (closed && WritableRegularFile(replaced_)) error_ = FolderTakesNoNewFiles();
            return;
        }
    }
    struct stat existing {};
    if (!mode && ::stat(replaced_.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    if (mode && ::fchmod(fd_, *mode) != 0) {
        error_ = LastError();
        Forget();
    }
}

void ReplacingFile::Forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!scratch_.empty()) {
        const SignalsHeld held;
        ::unlink(scratch_.c_str());
        UnregisterScratch(registered_);
    }
    scratch_.clear();
    registered_ = 0;
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) Forget();
    if (fd_ >= 0) ::close(fd_);
}

std::error_code ReplacingFile::LinkHidden() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = HiddenName(FolderOf(replaced_));
        const SignalsHeld held;
        if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            scratch_ = name;
            registered_ = RegisterScratch(name);
            return {};
        }
        if (errno != EEXIST) break;
    }
    return LastError();
}

std::error_code ReplacingFile::Stage() {
    if (error_ || committed_) return error_;
    if (scratch_.empty())
        if (const std::error_code linked = LinkHidden()) return error_ = linked;
    // A delayed write error shows on close, and a file with one is never committed. A set
    // that replaces stages every file again, some already staged and closed.
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) error_ = LastError();
    return error_;
}

std::error_code ReplacingFile::CommitAsNew() {
    if (error_ || committed_) return error_;
    if (scratch_.empty()) {
        // Linking the unnamed file fails with EEXIST where a file stands: nothing to undo.
        if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, replaced_.c_str(),
                     AT_SYMLINK_FOLLOW) != 0)
            return LastError();
    } else {
        if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return error_ = LastError();
        const SignalsHeld held;
        if (RenameWithoutReplacing(scratch_, replaced_) != 0) return LastError();
        UnregisterScratch(registered_);
        scratch_.clear();
        registered_ = 0;
    }
    committed_ = true;
    Forget();
    return {};
}

std::error_code ReplacingFile::Commit() {
    if (error_ || committed_) return error_;
    // Where no file stands, the unnamed file takes the name in one step, and nothing is left
    // under a hidden name for kill -9 to leave behind; a file there is replaced by a rename.
    if (scratch_.empty()) {
        if (const std::error_code placed = CommitAsNew(); placed != std::errc::file_exists)
            return placed;
        if (const std::error_code linked = LinkHidden()) return linked;
    }
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return error_ = LastError();
    const SignalsHeld held;
    if (std::rename(scratch_.c_str(), replaced_.c_str()) != 0) return LastError();
    UnregisterScratch(registered_);
    scratch_.clear();
    registered_ = 0;
    committed_ = true;
    return {};
}
