// The assembly loop: load, 24-bit, scale to fit, interval, append.
#include "gifloom/animation/assembly.h"

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"

namespace animation {

void AssembleAnimation(imaging::PictureEngine& target, imaging::PictureEngine& source,
                       std::span<const std::string> paths, const AssemblySettings& settings,
                       const PictureSizeOf& sizeOf, const PictureFailed& failed,
                       const AssemblyProgress& progress) {
    target.SetPictureHandle(0);
    source.SetPictureHandle(0);
    const int total = static_cast<int>(paths.size());
    for (int i = 0; i < total; ++i) {
        const std::string& path = paths[static_cast<std::size_t>(i)];
        try {
            source.LoadFromFile(path);
        } catch (const imaging::ImagingError& e) {
            if (failed) failed(i, e.UserText());
            if (progress) progress(i + 1, total);
            continue;
        }
        source.ConvertColors(24);
        const PixelSize page = ScaleToFit(sizeOf(path), {settings.width, settings.height});
        source.ResizePicture(page.width, page.height);
        source.SetPageDelay(settings.pageInterval);
        target.InsertPage(-1, source.PictureHandle());
        if (progress) progress(i + 1, total);
    }
    target.SetCanvasWidth(settings.width);
    target.SetCanvasHeight(settings.height);
    target.SetLoopPlayback(settings.loop);
}

}  // namespace animation
