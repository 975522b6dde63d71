// Assembling pictures into the pages of an animation: the editor's Test, its "Animation"
// dialog and Save use it through their imaging controls, the make job directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gifloom/animation/animation_size.h"
#include "gifloom/animation/page_edit.h"
#include "gifloom/animation/picture_fit.h"
#include "gifloom/imaging/common/page_turn.h"

namespace imaging {
class PictureEngine;
}

namespace animation {

struct AssemblySettings {
    int width;  // the frame every page is scaled to touch, pixels
    int height;
    int pageInterval;           // milliseconds, the same for every page
    bool loop;                  // the animation repeats without end
    bool keepAlpha = false;     // pages keep their pictures' alpha (32 bits) instead of 24-bit
    Fit fit = Fit::kLetterbox;  // how each picture is laid into the frame
    // Cut from each picture (each page of one) before it is fitted; it must lie within
    // the picture, whose size for the fitting is then the rectangle's.
    std::optional<PixelRect> crop{};
    // Each picture (each page of one) turned after the crop; the size it is fitted with is
    // the cut and turned picture's.
    imaging::PageTurn turn{};
    // With keepAlpha: the colour that every pixel not wholly clear is laid on.
    std::optional<std::array<std::uint8_t, 3>> matte{};
};

// A picture's size, as its file states it (with a crop, the rectangle's); whatever it throws
// ends the assembly.
using PictureSizeOf = std::function<PictureSize(const std::string& path)>;
// Told of a picture that gives no page: its index in paths and the text a user reads; the
// assembly goes on.
using PictureFailed = std::function<void(int index, const std::string& reason)>;
// Told after each picture: how many of the total are done.
using AssemblyProgress = std::function<void(int done, int total)>;
// Whether the picture of index in paths gives every page it has, each with its own delay,
// rather than its first page with the interval.
using TakesAllPages = std::function<bool(int index)>;
// Of a picture that gives all its pages, the ones it gives instead, each with its delay
// (EditedPage::page its page, delayMs set); null: every page with its own delay.
using PagesTaken = std::function<const std::vector<EditedPage>*(int index)>;

// The size a picture counts with: the crop's, when there is one and it lies within the
// picture; throws ImagingError otherwise, for the caller to name the picture.
PictureSize CutSize(PictureSize size, const std::optional<PixelRect>& crop);
// As CutSize, its sides swapped when the turn swaps them: what the size rule and the fitting
// of AssembleAnimation see of a picture of that upright size.
PictureSize CutAndTurnedSize(PictureSize size, const std::optional<PixelRect>& crop,
                             const imaging::PageTurn& turn);

// Clears target and source, then for each path in order: loads it into source (a picture
// that cannot be loaded is reported through failed and gives no page), makes it 24-bit
// (or 32-bit, alpha kept, with keepAlpha), cuts the crop from it, lays it into the frame as
// the fit says (the window's: ScaleToFit), gives it the interval and appends it to target.
// A picture for which allPages holds gives each of its pages so, each keeping its own
// delay, or the pages pagesTaken gives it. Target ends with the frame as its canvas and the
// loop flag set as asked. Returns the index in paths of each of target's pages.
std::vector<int> AssembleAnimation(imaging::PictureEngine& target, imaging::PictureEngine& source,
                                   std::span<const std::string> paths,
                                   const AssemblySettings& settings, const PictureSizeOf& sizeOf,
                                   const PictureFailed& failed,
                                   const AssemblyProgress& progress = {},
                                   const TakesAllPages& allPages = {},
                                   const PagesTaken& pagesTaken = {});

// Clears to, then appends to it each of pages, page.page of from itself (its pixels
// untouched) with page.delayMs when set, and takes from's canvas and loop flag. Returns the
// page of from of each page laid.
std::vector<int> LayPages(imaging::PictureEngine& from, imaging::PictureEngine& to,
                          std::span<const EditedPage> pages);

// Clears edited, then appends to it the pages of plan, each an assembled page itself (its
// pixels untouched) with the delay the plan gives it, and takes assembled's canvas and loop
// flag. Pages are given by each picture of paths in turn, pageCounts[i] by picture i (its
// count from its header); pathOfPage is what AssembleAnimation returned, so the pages of a
// picture that failed to load are passed over. Returns the assembled page of each page laid.
std::vector<int> LayEditedPages(imaging::PictureEngine& assembled, imaging::PictureEngine& edited,
                                std::span<const EditedPage> plan, std::span<const int> pathOfPage,
                                std::span<const int> pageCounts);

}  // namespace animation
