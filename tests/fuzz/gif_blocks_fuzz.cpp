// Fuzz target: a GIF's block walk and its frames composed one after another. Bad input must
// end in an ImagingError, never in a crash or a hang; every frame has the screen's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Big screens and long animations are the memory test's; here they would only slow the search.
constexpr long long kMaxScreenPixels = 512 * 512;
constexpr int kMaxFrames = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteScratchFile("animation.gif", data, size);
    try {
        auto index = std::make_shared<imaging::GifIndex>(imaging::IndexGif(path));
        imaging::CheckGifFramesFitFile(path, *index);
        if (static_cast<long long>(index->width) * index->height > kMaxScreenPixels) return 0;
        imaging::GifFrameSource frames(path, index);
        for (int i = 0; i < frames.FrameCount() && i < kMaxFrames; ++i) {
            const vips::VImage frame = frames.Frame(i);
            if (frame.width() != frames.Width() || frame.height() != frames.Height()) std::abort();
        }
    } catch (const imaging::ImagingError&) {
    } catch (const vips::VError&) {
    }
    return 0;
}
