// The assembly loop: load, 24-bit, crop, scale to fit, interval, append.
#include "gifloom/animation/assembly.h"

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"

namespace animation {

std::vector<int> AssembleAnimation(imaging::PictureEngine& target, imaging::PictureEngine& source,
                                   std::span<const std::string> paths,
                                   const AssemblySettings& settings, const PictureSizeOf& sizeOf,
                                   const PictureFailed& failed, const AssemblyProgress& progress,
                                   const TakesAllPages& allPages) {
    std::vector<int> pictureOfPage;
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
        const FittedPicture fitted =
            FitPicture(sizeOf(path), {settings.width, settings.height}, settings.fit);
        const bool cutAfter =
            fitted.kept != PixelRect{0, 0, fitted.scaled.width, fitted.scaled.height};
        const bool everyPage = allPages && allPages(i);
        const int pages = everyPage ? source.PageCount() : 1;
        for (int p = 0; p < pages; ++p) {
            source.SetActivePage(p);
            const int delay = everyPage ? source.PageDelay() : settings.pageInterval;
            source.ConvertColors(settings.keepAlpha ? 32 : 24);
            if (const auto& cut = settings.crop)
                source.CropPicture(float(cut->left), float(cut->top), float(cut->width),
                                   float(cut->height));
            source.ResizePicture(fitted.scaled.width, fitted.scaled.height);
            if (cutAfter)
                source.CropPicture(float(fitted.kept.left), float(fitted.kept.top),
                                   float(fitted.kept.width), float(fitted.kept.height));
            source.SetPageDelay(delay);
            target.InsertPage(-1, source.PictureHandle());
            pictureOfPage.push_back(i);
        }
        if (progress) progress(i + 1, total);
    }
    target.SetCanvasWidth(settings.width);
    target.SetCanvasHeight(settings.height);
    target.SetLoopPlayback(settings.loop);
    return pictureOfPage;
}

}  // namespace animation
