// A file written with no name in its target's folder, that takes the target's name whole.
//
// How writers use it: make a ReplacingFile for the target, hand its Out() to the writer,
// which writes every byte into Out().fd (WriteAll) and names Out().name in its messages, then
// Commit() (the target is replaced) or CommitAsNew() (a file found at the target is kept and
// EEXIST returned). Until then the folder shows nothing new, and a failure, an exception or
// the program's end (even by kill -9) leaves the folder as it was. Several files that must
// appear together go through ReplacingFileSet.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "platform/scratch_cleanup.h"

// Where a writer puts a file's bytes, and the user's name for the file, for its messages.
struct FileOut {
    int fd = -1;
    std::string name;
};

// The file is made unnamed (O_TMPFILE) in the folder of the file that the target names, so
// that it is linked there in one step when whole, and a reader of the target sees the old
// file or the whole new one. Where the file system has no unnamed files, it is a hidden
// scratch file of a short, fixed-length name beside the target, which a terminating signal
// removes (CleanUpOnSignals). A target that is a symbolic link is written through: the file
// it names is replaced and the link stays; but, as the kernel's protected_symlinks rule has
// it for every other link on a path, a link in a sticky folder that anyone may write to is
// followed only when it belongs to this user or to the folder's owner, and is otherwise
// refused (LinkNotFollowed), whether or not what it names exists.
// It gets the target's permissions when the target exists, otherwise the mode the umask
// gives any new file; `mode`, when given, is used instead of either.
// A folder that takes no new file is refused (FolderTakesNoNewFiles), even when the target
// could be written over in place: a failure or a kill midway would leave it damaged.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string target, std::optional<mode_t> mode = std::nullopt);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the file could not be created; Error() then says why.
    bool Created() const { return fd_ >= 0 || !scratch_.empty(); }
    // The first failure, in creating or in closing; a file with one is never committed.
    std::error_code Error() const { return error_; }

    // The name as given, for messages.
    const std::string& Target() const { return target_; }
    // -1 once closed or when creation failed.
    int Descriptor() const { return fd_; }
    // The descriptor with the target's name, for writers.
    FileOut Out() const { return {fd_, target_}; }

    // Puts the file in the target's place. On failure the target is untouched and the file
    // is still removed when this goes.
    std::error_code Commit();
    // The same, but only while nothing stands at the target: a file that appeared there since
    // is kept and EEXIST returned. The check and the naming are one step.
    std::error_code CommitAsNew();

    // Gives the whole file a hidden name beside the target and closes its descriptor, so
    // that many files can wait for their commit without a descriptor each. A terminating
    // signal removes it; kill -9 leaves it.
    std::error_code Stage();

private:
    bool CreateUnnamed(const std::string& folder);
    bool CreateNamed(const std::string& folder);
    std::error_code LinkHidden();
    void Forget();

    std::string target_;
    std::string replaced_;  // the file the target names, links followed
    std::string scratch_;   // the hidden name, while the file has one
    ScratchId registered_ = 0;
    int fd_ = -1;
    std::error_code error_;
    bool committed_ = false;
};

// The error of a folder that takes no new file beside a target that could be written over in
// place; it compares equal to std::errc::permission_denied, and its message says what to do.
const std::error_category& PlacementCategory();
// Its value is EACCES, for callers that read the number alone.
enum class PlacementError { kFolderTakesNoNewFiles = EACCES, kLinkNotFollowed = EPERM };
std::error_code FolderTakesNoNewFiles();
// The error of a target that is another user's link in a shared sticky folder; it compares
// equal to std::errc::operation_not_permitted.
std::error_code LinkNotFollowed();
