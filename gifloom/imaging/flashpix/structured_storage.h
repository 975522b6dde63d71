// Structured storage files (compound documents), read through libgsf: streams by path.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/RegularFile.h"

typedef struct _GsfInput GsfInput;

namespace imaging {

// A fault of a file's structure, worded to stand after "because"; readers add the path.
struct FileFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The file is not of the kind asked for at all.
struct ForeignFile : FileFault {
    using FileFault::FileFault;
};

struct StreamRelease {
    void operator()(GsfInput* stream) const;
};
using Stream = std::unique_ptr<GsfInput, StreamRelease>;

class StructuredStorage {
public:
    // The file at path, or bytes when given (path then only names them). Throws
    // ForeignFile when it is no structured storage file, FileFault when it cannot be read,
    // or when path no longer names the file of identity, given.
    StructuredStorage(const std::string& path, std::shared_ptr<const std::string> bytes,
                      std::optional<FileIdentity> identity = std::nullopt);

    // The root storage's class id, as stored; all zero when it has none.
    std::array<std::uint8_t, 16> RootClass() const;
    // The stream at the end of names, or empty when any part of the way is missing.
    Stream Open(std::initializer_list<std::string> names) const;
    // The whole stream (what names it in messages). A stream cannot hold more than the
    // file, so a forged length fails before any memory is asked for.
    std::string ReadAll(GsfInput* stream, const std::string& what) const;
    // size bytes from offset; false when the stream ends sooner.
    static bool ReadAt(GsfInput* stream, std::uint64_t offset, std::string& bytes);
    static std::int64_t SizeOf(GsfInput* stream);

private:
    std::shared_ptr<const std::string> bytes_;  // what a memory file reads from
    Stream file_;
    Stream root_;
};

}  // namespace imaging
