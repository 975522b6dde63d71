// Deleting a file or a whole folder without ever following a symbolic link out of it.
#include "platform/DeleteTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

class Remover {
public:
    explicit Remover(std::string* error) : error_(error) {}

    // Removes the entry name of the folder open as dirFd; where names it for messages.
    bool Remove(int dirFd, const std::string& name, const std::string& where) {
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || Fail(where);
        if (S_ISDIR(info.st_mode)) return RemoveFolder(dirFd, name, where);
        return Unlink(dirFd, name, 0, where);
    }

private:
    bool RemoveFolder(int dirFd, const std::string& name, const std::string& where) {
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Replaced by a link or a file since it was looked at: it is removed as it is.
            if (errno == ELOOP || errno == ENOTDIR) return Unlink(dirFd, name, 0, where);
            return Fail(where);
        }
        bool ok = Empty(fd, where);
        close(fd);
        return Unlink(dirFd, name, AT_REMOVEDIR, where) && ok;
    }

public:
    // Removes every entry of the folder open as fd.
    bool Empty(int fd, const std::string& where) {
        std::vector<std::string> names;
        const int listFd = dup(fd);
        DIR* folder = listFd >= 0 ? fdopendir(listFd) : nullptr;
        if (!folder) {
            if (listFd >= 0) close(listFd);
            return Fail(where);
        }
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(folder);
        bool ok = true;
        mode_t formerMode = 0;
        bool opened = false;
        for (const std::string& name : names) {
            if (Remove(fd, name, where + "/" + name)) continue;
            // A folder of ours that forbids writing keeps its entries; allow it and retry.
            struct stat self {};
            if (!opened && errno == EACCES && fstat(fd, &self) == 0 && self.st_uid == geteuid() &&
                fchmod(fd, self.st_mode | S_IRWXU) == 0) {
                opened = true;
                formerMode = self.st_mode & 07777;
                if (Remove(fd, name, where + "/" + name)) continue;
            }
            ok = false;
        }
        // The folder may stay (the one being emptied does): it keeps the rights it had.
        if (opened) fchmod(fd, formerMode);
        return ok;
    }

private:
    bool Unlink(int dirFd, const std::string& name, int flags, const std::string& where) {
        if (unlinkat(dirFd, name.c_str(), flags) == 0 || errno == ENOENT) return true;
        return Fail(where);
    }

    bool Fail(const std::string& where) {
        const int cause = errno;
        if (error_ && error_->empty()) *error_ = where + ": " + std::strerror(cause);
        errno = cause;
        return false;
    }

    std::string* error_;
};

}  // namespace

bool DeleteTree(const std::filesystem::path& path, std::string* error) {
    if (error) error->clear();
    std::filesystem::path target = path;
    if (!target.has_filename()) target = target.parent_path();  // "folder/" means the folder
    std::filesystem::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT) return true;
        if (error) *error = parent.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool removed = Remover(error).Remove(parentFd, target.filename(), target.string());
    close(parentFd);
    return removed;
}

bool DeleteFolderContents(const std::filesystem::path& folder, std::string* error) {
    if (error) error->clear();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        if (cause == ENOENT) return true;
        struct stat info {};
        const bool link = lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        if (error)
            *error = folder.string() + (link ? ": a symbolic link, not a folder"
                                             : std::string(": ") + std::strerror(cause));
        return false;
    }
    const bool emptied = Remover(error).Empty(fd, folder.string());
    close(fd);
    return emptied;
}
