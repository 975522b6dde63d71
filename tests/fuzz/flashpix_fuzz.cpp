// Fuzz target: a FlashPix file read whole, its container, properties and every tile. Bad
// input must end in an ImagingError, never in a crash, a hang or a forged allocation.
#include <cstddef>
#include <cstdint>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/flashpix/flashpix_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        imaging::DecodeFlashPix(data, size);
    } catch (const imaging::ImagingError&) {
    }
    return 0;
}
