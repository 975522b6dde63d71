// Whether a name that someone else gave stays within a folder, links followed, and which file it
// names.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/RegularFile.h"

// A folder that names read from a file in it are held to. The folder is opened once; each
// name is then resolved below that descriptor, every link on its way followed only while it
// stays inside (a link to an absolute name is never followed), so that the answer cannot be
// changed by swapping a folder or a link between the check and the use: the caller reads the
// file the answer identifies (PinName), not whatever the name leads to later.
class NamesWithin {
public:
    // What a name names: whether it stays within the folder, whether or not a file is there
    // (so that the answer tells nothing of files outside), and the file when there is one.
    struct Named {
        bool within = false;
        std::optional<FileIdentity> identity;
    };

    // The kernel resolves the names below the folder where it can (openat2 with
    // RESOLVE_BENEATH); else, or with walkOnly, they are walked a part at a time, no link
    // followed by the system. The two answer alike.
    explicit NamesWithin(const std::filesystem::path& folder, bool walkOnly = false);
    ~NamesWithin();
    NamesWithin(const NamesWithin&) = delete;
    NamesWithin& operator=(const NamesWithin&) = delete;

    // name must be relative, hold no ".." among its parts and no NUL byte; else, or when
    // the folder could not be opened, it is not within.
    Named Find(const std::filesystem::path& name) const;

private:
    int folder_ = -1;
    bool walkOnly_ = false;
};
