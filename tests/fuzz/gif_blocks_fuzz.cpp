// Fuzz target: the walk over a GIF's blocks that finds a cut-short file and makes frames
// cleared to the background transparent. The patch changes no byte count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gifloom/imaging/gif_disposal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool cutShort = imaging::IsGifCutShort(bytes);
    imaging::MakeDisposalClearToTransparent(bytes);
    if (bytes.size() != size || imaging::IsGifCutShort(bytes) != cutShort) std::abort();
    return 0;
}
