// Fuzz target: walking the scans of a JPEG. Any bytes must end in an answer, never a crash;
// a cut file must be a JPEG no larger than the original with no more scans than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gifloom/imaging/jpeg/jpeg_scans.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<int> scans = imaging::ProgressiveScanCount(bytes);
    if (scans && (*scans < 0 || *scans > imaging::kMaxProgressiveScans + 1)) std::abort();
    const std::optional<std::string> cut = imaging::ScansForEighthScale(bytes);
    if (!cut) return 0;
    if (!scans || cut->size() > bytes.size() || cut->size() < 4 || !cut->starts_with("\xFF\xD8") ||
        !cut->ends_with("\xFF\xD9"))
        std::abort();
    const std::optional<int> cutScans = imaging::ProgressiveScanCount(*cut);
    if (!cutScans || *cutScans > *scans) std::abort();
    return 0;
}
