// Files that appear together in one folder, or none of them.
//
// How writers use it: Open(i) each file (from several threads if need be, each index by one),
// write it through its Out(), Done(i) it when whole; once all are whole, Commit(). Until
// Commit() the folder shows nothing new, and a failure, an exception or a signal leaves it
// exactly as it was, existing files included. Commit() puts every file in place at once:
// if one cannot take its name (a file appeared there, without replace), the ones already
// placed are taken back. kill -9 during Commit() can leave hidden ".gifloom-" files and part
// of the set in place; a terminating signal removes what is new.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ReplacingFile.h"

class ReplacingFileSet {
public:
    // replace: existing files of these names are replaced, at the commit only.
    ReplacingFileSet(std::vector<std::string> targets, bool replace);
    ~ReplacingFileSet();
    ReplacingFileSet(const ReplacingFileSet&) = delete;
    ReplacingFileSet& operator=(const ReplacingFileSet&) = delete;

    // Makes file i; Created() and Error() on it say whether that worked.
    ReplacingFile& Open(std::size_t i);
    // File i is whole. The files wait unnamed while descriptors allow, then under hidden
    // names (which kill -9 would leave). The first failure is returned, and again by Commit.
    std::error_code Done(std::size_t i);
    // Puts every file in place; {} or the first failure (and which file, in failed), with
    // the folder as it was unless the failure came from replacing an existing file.
    std::error_code Commit(std::size_t* failed = nullptr);

private:
    std::vector<std::string> targets_;
    bool replace_;
    std::vector<std::unique_ptr<ReplacingFile>> files_;
    std::mutex mutex_;
    std::size_t open_ = 0;  // files waiting with a descriptor
    std::size_t budget_;    // how many may, with those of the process's other sets
};
