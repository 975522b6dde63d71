// Opening a file for reading only when it is a regular file, without waiting on pipes or devices.
#pragma once

#include <sys/types.h>

#include <string>

// What tells a file apart from any other that later takes its name: a name opened again is
// read only while it still names the file that was checked.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file is opened without blocking and its type read from the opened descriptor, so a
// FIFO, socket or device met under a picture's name is never waited on, and nothing can be
// swapped in between the check and the open.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // An open regular file; Descriptor() reads it.
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // Why the file could not be opened (ENOENT, EACCES, ...; ESTALE: the name is pinned to
    // another file, pinned_names.h); 0 when it was, and when it was something other than a
    // regular file.
    int Error() const { return error_; }
    // The name was opened, or exists, but is a folder, pipe, socket or device.
    bool IsFolder() const { return folder_; }
    bool IsOtherKind() const { return other_; }
    off_t Size() const { return size_; }
    // Of the opened file; all zero when none is open.
    FileIdentity Identity() const { return identity_; }

    // Reads up to count bytes from the start, or from offset; fewer only at the end of the
    // file or on error.
    std::string Head(std::size_t count) const { return ReadAt(0, count); }
    std::string ReadAt(off_t offset, std::size_t count) const;

private:
    int fd_ = -1;
    int error_ = 0;
    bool folder_ = false;
    bool other_ = false;
    off_t size_ = 0;
    FileIdentity identity_;
};

// True when path names a folder, pipe, socket or device (through links): nothing a picture
// can be read from.
bool IsOtherThanRegularFile(const std::string& path);
