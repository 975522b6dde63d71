// Fuzz target: loop removal on a file of the input's bytes. Every outcome but a removal
// leaves the file as it was; a removal takes away exactly 19 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gifloom/output/loop_removal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteScratchFile("saved.gif", data, size);
    const output::LoopRemoval result = output::RemoveLoopBlock(path);
    std::ifstream in(path, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), {}};
    const std::string before(reinterpret_cast<const char*>(data), size);
    if (result == output::LoopRemoval::kRemoved) {
        if (after.size() + 19 != size) std::abort();
        // The block stands right behind the global colour table.
        const auto packed = static_cast<unsigned char>(before[10]);
        const std::size_t at = 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u);
        if (after != before.substr(0, at) + before.substr(at + 19)) std::abort();
    } else if (after != before) {
        std::abort();
    }
    return 0;
}
