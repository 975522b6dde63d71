// Cutting the NETSCAPE2.0 loop block out of a saved animated GIF, so that it plays once.
#pragma once

#include <string>
#include <system_error>

namespace output {

// What RemoveLoopBlock did. Every outcome but kRemoved leaves the file byte for byte as it was.
enum class LoopRemoval {
    kRemoved,      // the 19 bytes of the block are gone, everything else is unchanged
    kNoLoopBlock,  // a GIF89a file without the block where it was looked for
    kGif87a,       // the older version, which cannot carry the block
    kNotGif,       // does not begin with a GIF signature, or is a pipe, socket or device
    kEndsEarly,    // the file ends before the block could be read whole
    kCannotOpen,   // missing, a folder, not writable, or in use (locked)
};

// Where RemoveLoopBlock looks for the block.
enum class LoopBlockSearch {
    kBehindColourTable,  // directly behind the global colour table, where Save's files have it
    kLeadingExtensions,  // among the extensions before the first image, as any GIF may have it
};

// Looks for the loop block where search says, and nowhere else (at offset 13 when there
// is no global colour table), and cuts exactly its 19 bytes out of the file. The new content
// goes to an unnamed file in the same folder that replaces the file only when whole, keeping
// its permissions, so a failure never leaves a damaged file. When the file cannot be opened,
// why is stored in openError if given. A read or write that fails midway throws
// std::system_error carrying the system's error code (and std::bad_alloc when memory runs
// out); the file is then unchanged.
LoopRemoval RemoveLoopBlock(const std::string& path, std::error_code* openError = nullptr,
                            LoopBlockSearch search = LoopBlockSearch::kBehindColourTable);

}  // namespace output
