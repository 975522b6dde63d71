// Cutting the NETSCAPE2.0 loop block out of a saved animated GIF, so that it plays once.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace output {

// What RemoveLoopBlock did. Every outcome but kRemoved leaves the file byte for byte as it was.
enum class LoopRemoval {
    kRemoved,      // the 19 bytes of the block are gone, everything else is unchanged
    kNoLoopBlock,  // a GIF89a file whose block behind the colour table is something else
    kGif87a,       // the older version, which cannot carry the block
    kNotGif,       // does not begin with a GIF signature, or is a pipe, socket or device
    kEndsEarly,    // the file ends before the block could be read whole
    kCannotOpen,   // missing, a folder, not writable, or in use (locked)
};

// Looks for the loop block directly behind the global colour table (at offset 13 when there
// is none), and nowhere else, and cuts exactly its 19 bytes out of the file. The new content
// goes to an unnamed file in the same folder that replaces the file only when whole, keeping
// its permissions, so a failure never leaves a damaged file. When the file cannot be opened,
// why is stored in openError if given. A read or write that fails midway throws
// std::system_error carrying the system's error code (and std::bad_alloc when memory runs
// out); the file is then unchanged.
LoopRemoval RemoveLoopBlock(const std::string& path, std::error_code* openError = nullptr);

// Sets the loop count of the loop block behind the global colour table of the GIF at path
// (0: for ever; n: n more times after the first), in place. False, with the file unchanged,
// when there is no such block. Throws std::system_error when the file cannot be read or
// written.
bool SetLoopCount(const std::string& path, std::uint16_t count);
// The same on an open file.
bool SetLoopCount(int fd, std::uint16_t count);

// Cuts the loop block out of a file of our own that nobody else sees yet (a ReplacingFile's),
// in place: the bytes behind it move up and the file is cut 19 bytes shorter, so no second
// copy of it is made. False, with the file unchanged, when there is no block to cut. Throws
// std::system_error when the file cannot be read or written.
bool CutLoopBlock(int fd);

}  // namespace output
