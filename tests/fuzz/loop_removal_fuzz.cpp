// Fuzz target: loop removal on a file of the input's bytes, with each rule of where the
// block may stand. Every outcome but a removal leaves the file as it was; a removal takes
// away exactly 19 bytes, a loop block's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gifloom/output/loop_removal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::WriteScratchFile("saved.gif", data, size);
    const output::LoopRemoval result = output::RemoveLoopBlock(path);
    std::string after = ReadBack(path);
    if (result == output::LoopRemoval::kRemoved) {
        if (after.size() + 19 != size) std::abort();
        // The block stands right behind the global colour table.
        const auto packed = static_cast<unsigned char>(before[10]);
        const std::size_t at = 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u);
        if (after != before.substr(0, at) + before.substr(at + 19)) std::abort();
    } else if (after != before) {
        std::abort();
    }

    const std::string searched = fuzz::WriteScratchFile("any.gif", data, size);
    const output::LoopRemoval found =
        output::RemoveLoopBlock(searched, nullptr, output::LoopBlockSearch::kLeadingExtensions);
    after = ReadBack(searched);
    if (found == output::LoopRemoval::kRemoved) {
        if (after.size() + 19 != size) std::abort();
        // Wherever it stood, what went is a whole loop block, and nothing else changed. It
        // began at or before the first byte that differs (the bytes behind it may repeat
        // its own).
        std::size_t differs = 0;
        while (differs < after.size() && after[differs] == before[differs]) ++differs;
        bool whole = false;
        for (std::size_t at = 0; at <= differs && !whole; ++at)
            whole = before.compare(at, 14, "\x21\xFF\x0BNETSCAPE2.0", 14) == 0 &&
                    before[at + 18] == 0 &&
                    after.compare(at, std::string::npos, before, at + 19) == 0;
        if (!whole) std::abort();
    } else if (after != before) {
        std::abort();
    }
    return 0;
}
