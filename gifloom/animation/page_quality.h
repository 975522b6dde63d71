// How close one picture is to another of the same size: PSNR and SSIM, as quality reports give
// them.
#pragma once

#include "gifloom/imaging/common/rgb_picture.h"

namespace animation {

struct PageQuality {
    double meanSquaredError = 0;  // over every channel of every pixel, in 8-bit steps
    double ssim = 1;              // the mean structural similarity of the luma, -1 to 1
};

// Both pictures are width x height 8-bit RGB; an alpha channel is laid on black first, as a
// GIF's clear pixels show on a black page.
PageQuality MeasureQuality(const imaging::RgbPicture& picture, const imaging::RgbPicture& reference);

// The PSNR of a mean squared error, in decibels; infinite for none.
double Psnr(double meanSquaredError);

}  // namespace animation
