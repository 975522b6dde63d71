// Fuzz target: a clip's container and packets read into its page plan, and its first pages
// decoded. Bad input must end in an ImagingError (or damage told as such), never in a crash
// or a hang; a plan must be pages of a picture that exists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/video/clip.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The container is found from the bytes; the name gives nothing away.
    const std::string path = fuzz::WriteScratchFile("clip", data, size);
    if (!imaging::LooksLikeClip(path)) return 0;
    try {
        imaging::ClipSampling sampling;
        sampling.keepBeforeDamage = true;
        const imaging::ClipPlan plan = imaging::PlanClip(path, sampling);
        if (plan.width < 1 || plan.height < 1 || plan.pages.empty() ||
            plan.pages.size() > std::size_t(imaging::kMaxClipPages))
            std::abort();
        for (const imaging::ClipPage& page : plan.pages)
            if (page.delayCs < 1 || page.delayCs > 65535) std::abort();
        // The program decodes frames up to the picture bound; the fuzzer's memory is smaller.
        if (std::int64_t{plan.width} * plan.height > (std::int64_t{1} << 22)) return 0;
        imaging::ClipFrames frames(path, plan, true);
        for (int i = 0; i < std::min<int>(3, static_cast<int>(plan.pages.size())); ++i) {
            const imaging::RgbPicture page = frames.Page(i, 16, 8);
            if (page.width != 16 || page.height != 8 || page.rgb.size() != 16 * 8 * 3)
                std::abort();
        }
    } catch (const imaging::ImagingError&) {
    } catch (const imaging::ClipDamaged&) {
    }
    return 0;
}
