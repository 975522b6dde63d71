// The assembly loop (load, 24-bit, crop, scale to fit, interval, append), and the edit
// laid over its pages.
#include "gifloom/animation/assembly.h"

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"

namespace animation {
namespace {

// The assembled page of each page given, by its index among those; -1 for the pages of a
// picture that failed to load.
std::vector<int> AssembledOfGiven(std::span<const int> pathOfPage,
                                  std::span<const int> pageCounts) {
    // Running totals turn per-picture counts into starting positions: counts of 2, 1 and 3 give
    // starts 0, 2 and 3, and a table of 6 entries.
    std::vector<int> firstGiven(pageCounts.size(), 0);
    int given = 0;
    for (std::size_t path = 0; path < pageCounts.size(); ++path) {
        firstGiven[path] = given;
        given += pageCounts[path];
    }
    // An entry stays -1 until an assembled page claims it. With the counts 2, 1, 3 and the second
    // picture failed, pathOfPage is 0, 0, 2, 2, 2 and the result 0, 1, -1, 2, 3, 4.
    std::vector<int> assembled(static_cast<std::size_t>(given), -1);
    std::vector<int> taken(pageCounts.size(), 0);
    for (std::size_t page = 0; page < pathOfPage.size(); ++page) {
        const auto path = static_cast<std::size_t>(pathOfPage[page]);
        // The nth page seen of a picture is taken as its nth given page, so pathOfPage must hold
        // each picture's pages in their given order.
        const int nth = taken[path]++;
        // A picture may have yielded more pages than its count; without this bound the surplus
        // would overwrite the next picture's entries or run past the table.
        if (nth < pageCounts[path])
            assembled[static_cast<std::size_t>(firstGiven[path] + nth)] = static_cast<int>(page);
    }
    return assembled;
}

}  // namespace

PictureSize CutSize(PictureSize size, const std::optional<PixelRect>& crop) {
    if (!crop) return size;
    if (!RectangleWithin(*crop, size))
        throw imaging::ImagingError("the rectangle " + GeometryText(*crop) +
                                    " to cut reaches past its " + std::to_string(int(size.width)) +
                                    "x" + std::to_string(int(size.height)) + " pixels.");
    return {static_cast<float>(crop->width), static_cast<float>(crop->height)};
}

PictureSize CutAndTurnedSize(PictureSize size, const std::optional<PixelRect>& crop,
                             const imaging::PageTurn& turn) {
    const PictureSize cut = CutSize(size, crop);
    // The rectangle is measured on the unturned picture, so the sides swap only after the cut: a
    // 400 x 300 crop under a quarter turn counts as 300 x 400.
    return turn.SwapsSides() ? PictureSize{cut.height, cut.width} : cut;
}

std::vector<int> AssembleAnimation(imaging::PictureEngine& target, imaging::PictureEngine& source,
                                   std::span<const std::string> paths,
                                   const AssemblySettings& settings, const PictureSizeOf& sizeOf,
                                   const PictureFailed& failed, const AssemblyProgress& progress,
                                   const TakesAllPages& allPages, const PagesTaken& pagesTaken) {
    std::vector<int> pictureOfPage;
    target.SetPictureHandle(0);
    source.SetPictureHandle(0);
    const int total = static_cast<int>(paths.size());
    for (int i = 0; i < total; ++i) {
        const std::string& path = paths[static_cast<std::size_t>(i)];
        try {
            // Only the load is guarded. An ImagingError from sizeOf or from a later step ends the
            // assembly, and so does anything failed itself throws.
            source.LoadFromFile(path);
        } catch (const imaging::ImagingError& e) {
            if (failed) failed(i, e.UserText());
            if (progress) progress(i + 1, total);
            continue;
        }
        // Worked out once per picture and shared by all its pages; both rectangles are those of
        // the cut and turned picture.
        const FittedPicture fitted =
            FitPicture(sizeOf(path), {settings.width, settings.height}, settings.fit);
        // When the kept part is the whole scaled picture, the second crop is skipped. A scaled 640
        // x 480 with 480 x 480 kept from left 80 needs it.
        const bool cutAfter =
            fitted.kept != PixelRect{0, 0, fitted.scaled.width, fitted.scaled.height};
        const bool everyPage = allPages && allPages(i);
        // pagesTaken is asked only when allPages holds; an empty list then gives no page at all.
        const std::vector<EditedPage>* taken = everyPage && pagesTaken ? pagesTaken(i) : nullptr;
        const int pages = taken       ? static_cast<int>(taken->size())
                          : everyPage ? source.PageCount()
                                      : 1;
        for (int p = 0; p < pages; ++p) {
            const EditedPage* page = taken ? &(*taken)[static_cast<std::size_t>(p)] : nullptr;
            source.SetActivePage(page ? page->page : p);
            // Read before the pixel steps and set again after them, so the page reaches target
            // with this delay whatever they do to it. Pages from pagesTaken must have delayMs set,
            // as it is read unchecked.
            const int delay = page        ? *page->delayMs
                              : everyPage ? source.PageDelay()
                                          : settings.pageInterval;
            source.ConvertColors(settings.keepAlpha ? 32 : 24, settings.matte);
            // The rectangle is in the picture's own pixels, so this cut must come before the
            // scaling and the turn.
            if (const auto& cut = settings.crop)
                source.CropPicture(float(cut->left), float(cut->top), float(cut->width),
                                   float(cut->height));
            // Scaled before it is turned, so that a big photo is still read at its reduced
            // size; a turn and a scaling give the same pixels in either order.
            const bool swap = settings.turn.SwapsSides();
            // The fitted size is that of the turned page: to end at 480 x 640 after a quarter
            // turn, the picture is scaled to 640 x 480 here.
            source.ResizePicture(swap ? fitted.scaled.height : fitted.scaled.width,
                                 swap ? fitted.scaled.width : fitted.scaled.height);
            source.TurnPicture(settings.turn);
            // The kept part is measured on the scaled, turned page, so this cut comes last.
            if (cutAfter)
                source.CropPicture(float(fitted.kept.left), float(fitted.kept.top),
                                   float(fitted.kept.width), float(fitted.kept.height));
            source.SetPageDelay(delay);
            target.InsertPage(-1, source.PictureHandle());
            // One entry for each inserted page keeps the indexes equal to target's page numbers,
            // which LayEditedPages relies on.
            pictureOfPage.push_back(i);
        }
        if (progress) progress(i + 1, total);
    }
    target.SetCanvasWidth(settings.width);
    target.SetCanvasHeight(settings.height);
    target.SetLoopPlayback(settings.loop);
    return pictureOfPage;
}

// The two engines must be different ones, since the destination is cleared before anything is
// read. The source's active page is left changed.
std::vector<int> LayPages(imaging::PictureEngine& from, imaging::PictureEngine& to,
                          std::span<const EditedPage> pages) {
    std::vector<int> laid;
    to.SetPictureHandle(0);
    for (const EditedPage& page : pages) {
        from.SetActivePage(page.page);
        to.InsertPage(-1, from.PictureHandle());
        // The delay is set on the active page, so the page just appended has to be made active
        // first.
        to.SetActivePage(to.PageCount() - 1);
        if (page.delayMs) to.SetPageDelay(*page.delayMs);
        laid.push_back(page.page);
    }
    // Leaves the first page active rather than the last one laid; with no pages there is none to
    // select.
    if (to.PageCount() > 0) to.SetActivePage(0);
    to.SetCanvasWidth(from.CanvasWidth());
    to.SetCanvasHeight(from.CanvasHeight());
    to.SetLoopPlayback(from.LoopPlayback());
    return laid;
}

std::vector<int> LayEditedPages(imaging::PictureEngine& assembled, imaging::PictureEngine& edited,
                                std::span<const EditedPage> plan, std::span<const int> pathOfPage,
                                std::span<const int> pageCounts) {
    const std::vector<int> assembledOfGiven = AssembledOfGiven(pathOfPage, pageCounts);
    std::vector<EditedPage> pages;
    // A copy, so that the page number can be rewritten while the plan stays as it was and the
    // delay goes along.
    for (EditedPage page : plan) {
        // The plan counts pages over all pictures, failed ones included, so each number must be
        // below the sum of pageCounts. With the second of counts 2, 1, 3 failed, plan page 3
        // becomes assembled page 2.
        page.page = assembledOfGiven[static_cast<std::size_t>(page.page)];
        // Its picture failed to load, which has been told.
        if (page.page >= 0) pages.push_back(page);
    }
    return LayPages(assembled, edited, pages);
}

}  // namespace animation
