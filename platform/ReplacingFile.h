// A file written under a fresh name beside its target that takes the target's place whole.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

// The file is created exclusively in the target's folder, so that the final rename never
// crosses file systems and a reader of the target sees the old file or the whole new one.
// It gets the target's permissions when the target exists, otherwise the mode the umask
// gives any new file; `mode`, when given, is used instead of either. Unless committed, the
// file is removed when this goes.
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

    const std::string& Target() const { return target_; }
    // The temporary file's path, for writers that open files by name.
    const std::string& Path() const { return path_; }
    // -1 once closed or when creation failed.
    int Descriptor() const { return fd_; }

    // Closes the descriptor now, so that a delayed write error can be told apart from a
    // failed rename.
    std::error_code Close();
    // Closes the descriptor if still open and renames the file over the target. On failure
    // the target is untouched and the file is still removed when this goes.
    std::error_code Commit();

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    std::error_code error_;
    bool committed_ = false;
};
