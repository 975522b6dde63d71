// The quality of a GIF made from pictures or a clip: each page measured against what it was
// made from, laid into the GIF's size as make lays it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/animation/picture_fit.h"
#include "gifloom/imaging/common/page_turn.h"

namespace animation {

// What make was told of each picture's shape, so that each is laid as make laid it.
struct CompareSettings {
    Fit fit = Fit::kLetterbox;       // how each picture was laid into the GIF's size
    std::optional<PixelRect> crop{};  // cut from each picture first
    imaging::PageTurn turn{};         // then turned
    std::optional<std::array<std::uint8_t, 3>> matte{};  // what partly clear pixels lie on
    double clipStart = 0;  // seconds into the clip that the GIF's first page shows
};

struct ComparedPage {
    int reference = 0;  // the picture's index; for a clip, the frame's time in it, in ms
    int timeMs = 0;     // when the page shows, from the GIF's start
    double meanSquaredError = 0;
    double psnr = 0;  // decibels; infinite when the page is its picture exactly
    double ssim = 1;
};

struct Comparison {
    int width = 0;  // the GIF's
    int height = 0;
    std::vector<ComparedPage> pages;  // one a page of the GIF, in order
    double psnr = 0;                  // of the pages' mean squared error
    double ssim = 1;                  // the pages' mean
};

// The GIF and what is given cannot be laid side by side: what() says why.
class ComparisonRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CompareProgress = std::function<void(int done, int total)>;

// Page i of gif against picture i (as many pictures as pages). Throws ImagingError for a file
// that cannot be read, ComparisonRefused when the counts differ.
Comparison CompareWithPictures(const std::string& gif, const std::vector<std::string>& pictures,
                               const CompareSettings& settings, const CompareProgress& progress);
// Each page of gif against the frame of clip shown when the page shows. Throws ImagingError as
// make's reading of the clip does.
Comparison CompareWithClip(const std::string& gif, const std::string& clip,
                           const CompareSettings& settings, const CompareProgress& progress);

// The indexes of the count pages of lowest PSNR, lowest first (of equal PSNR, the lower SSIM);
// a page identical to its picture is never among them.
std::vector<int> WorstPages(const Comparison& comparison, std::size_t count);

}  // namespace animation
