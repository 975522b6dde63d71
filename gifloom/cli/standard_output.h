// make -o -: the GIF made in a private file, then copied to standard output.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/scratch_cleanup.h"

namespace cli {

// The output name that means standard output.
inline constexpr char kStandardOutput[] = "-";

// True when out is the process's standard output and that is a terminal, which a GIF's
// bytes would only garble.
bool IsTerminal(const std::ostream& out);

// A file of its own in a private folder of the temporary folder, for a GIF that goes to
// standard output: the make job writes it as any file, whole, before a byte of it is sent.
// Whatever is left of it goes when the object does, or when a signal ends the program.
class StandardOutputFile {
public:
    StandardOutputFile();  // throws std::system_error when no folder can be made
    ~StandardOutputFile();
    StandardOutputFile(const StandardOutputFile&) = delete;
    StandardOutputFile& operator=(const StandardOutputFile&) = delete;

    const std::string& Path() const { return path_; }
    // Sends the file's bytes to out and removes it; throws std::system_error when the file
    // cannot be read or out takes no more.
    void CopyTo(std::ostream& out);

private:
    void Remove();

    std::string folder_;
    std::string path_;
    ScratchId folderId_ = 0;
    ScratchId pathId_ = 0;
};

}  // namespace cli
