// Fuzz target: the .reg text reader, and the writer on whatever the reader accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumireg/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RegFileError error;
    const auto changes = ParseRegFile(bytes, &error);
    if (!changes) return 0;
    // Whatever was read must be writable again.
    for (const RegChange& change : *changes)
        if (change.kind == RegChange::SetValue) RegFileSection(change.key, {change.value});
    return 0;
}
