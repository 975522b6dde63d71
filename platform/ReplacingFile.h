// A file written under a fresh name beside its target that takes the target's place whole.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

// Renames from to to unless to exists, where rename() would replace it: 0, or -1 with errno
// (EEXIST when to exists). The check and the rename are one step; a file system without
// such a rename gets a hard link, which fails the same way, and from is then removed.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// The file is created exclusively in the folder of the file that the target names, so that
// the final rename never crosses file systems and a reader of the target sees the old file or
// the whole new one. Its name is short and of fixed length whatever the target's, so that
// any name the system allows can be replaced, and files made beside files made beside the
// target still fit. A target that is a symbolic link is written through: the file it names
// is replaced and the link stays.
// It gets the target's permissions when the target exists, otherwise the mode the umask
// gives any new file; `mode`, when given, is used instead of either. Unless committed, the
// file is removed when this goes.
// When the folder refuses a new file (EACCES, EPERM) beside an existing target that may be
// written, the file is made in the system's temporary folder instead and its content is
// written over the target in place on commit; the target then keeps its own permissions,
// and a failure during that last copy can leave it damaged.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string target, std::optional<mode_t> mode = std::nullopt);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the file could not be created; Error() then says why.
    bool Created() const { return !path_.empty(); }
    // The first failure, in creating or in closing; a file with one is never committed.
    std::error_code Error() const { return error_; }

    // The name as given, for messages.
    const std::string& Target() const { return target_; }
    // The temporary file's path, for writers that open files by name.
    const std::string& Path() const { return path_; }
    // -1 once closed or when creation failed.
    int Descriptor() const { return fd_; }

    // Closes the descriptor now, so that a delayed write error can be told apart from a
    // failed rename.
    std::error_code Close();
    // Closes the descriptor if still open and puts the file in the target's place. On
    // failure of the rename the target is untouched and the file is still removed when
    // this goes.
    std::error_code Commit();
    // The same, but only while nothing stands at the target: a file that appeared there since
    // is kept and EEXIST returned. The check and the rename are one step where the file
    // system allows it (as with a hard link where it has no such rename).
    std::error_code CommitAsNew();

private:
    bool CreateIn(const std::string& folder);

    std::string target_;
    std::string replaced_;  // the file the target names, links followed
    std::string path_;
    int fd_ = -1;
    std::error_code error_;
    bool inPlace_ = false;
    bool committed_ = false;
};
