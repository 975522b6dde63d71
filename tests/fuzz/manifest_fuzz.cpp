// Fuzz target: make's manifest reader, and the writer on whatever the reader accepts.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/manifest.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A bound well below the real one, so that the page bound's own path is reached too.
constexpr std::size_t kPageBound = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteScratchFile("pages.json", data, size);
    try {
        const animation::Manifest manifest = animation::ReadManifest(path, kPageBound);
        if (manifest.pages.empty() || manifest.pages.size() > kPageBound) __builtin_trap();
        // Whatever was read must be writable again.
        (void)animation::ManifestText(manifest);
    } catch (const std::runtime_error&) {
        // UnusableManifest and PagesRefused: the refusals the reader is there to make.
    }
    return 0;
}
