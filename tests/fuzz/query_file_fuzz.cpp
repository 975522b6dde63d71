// Fuzz target: reading a picture's file information from its header. Bad input must end in
// an ImagingError, never in a crash; an answer must be a picture that the engine accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The loaders are chosen by the bytes; the name gives no format away.
    const std::string path = fuzz::WriteScratchFile("picture", data, size);
    try {
        const imaging::FileInfo info = imaging::QueryFile(path);
        if (info.pageCount < 1 || info.width < 1 || info.height < 1) std::abort();
    } catch (const imaging::ImagingError&) {
    }
    return 0;
}
