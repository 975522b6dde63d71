// PSNR over the RGB channels, and SSIM over the luma with the usual 11-tap Gaussian window.
#include "gifloom/animation/page_quality.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace animation {
namespace {

// The window and constants of Wang, Bovik, Sheikh and Simoncelli's SSIM, which the quality
// tools people compare against use: a Gaussian of sigma 1.5 over 11 pixels, and
// (0.01 * 255)^2, (0.03 * 255)^2 to keep dark or flat areas stable.
constexpr int kRadius = 5;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

std::array<double, 2 * kRadius + 1> GaussianTaps() {
    std::array<double, 2 * kRadius + 1> taps{};
    for (int i = -kRadius; i <= kRadius; ++i)
        taps[static_cast<std::size_t>(i + kRadius)] = std::exp(-(i * i) / (2 * kSigma * kSigma));
    return taps;
}

// A picture of doubles, row by row.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> values;
    double& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    double at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// The channel value of pixel i laid on black by its alpha.
double Shown(const imaging::RgbPicture& p, std::size_t i, int channel) {
    const double value = p.rgb[i * 3 + static_cast<std::size_t>(channel)];
    return p.alpha.empty() ? value : value * p.alpha[i] / 255.0;
}

Plane Luma(const imaging::RgbPicture& p) {
    Plane plane{p.width, p.height, std::vector<double>(static_cast<std::size_t>(p.width) * p.height)};
    for (std::size_t i = 0; i < plane.values.size(); ++i)
        plane.values[i] = 0.299 * Shown(p, i, 0) + 0.587 * Shown(p, i, 1) + 0.114 * Shown(p, i, 2);
    return plane;
}

// The Gaussian mean around each pixel; near an edge the taps inside the picture are weighed
// alone, so a small picture still has a mean at every pixel.
Plane Blur(const Plane& in) {
    static const auto kTaps = GaussianTaps();
    const auto pass = [](const Plane& from, bool across) {
        Plane to{from.width, from.height, std::vector<double>(from.values.size())};
        for (int y = 0; y < from.height; ++y) {
            for (int x = 0; x < from.width; ++x) {
                double sum = 0, weight = 0;
                for (int k = -kRadius; k <= kRadius; ++k) {
                    const int sx = across ? x + k : x, sy = across ? y : y + k;
                    if (sx < 0 || sy < 0 || sx >= from.width || sy >= from.height) continue;
                    const double tap = kTaps[static_cast<std::size_t>(k + kRadius)];
                    sum += tap * from.at(sx, sy);
                    weight += tap;
                }
                to.at(x, y) = sum / weight;
            }
        }
        return to;
    };
    return pass(pass(in, true), false);
}

Plane Product(const Plane& a, const Plane& b) {
    Plane out = a;
    for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] *= b.values[i];
    return out;
}

double Ssim(const Plane& x, const Plane& y) {
    const Plane mx = Blur(x), my = Blur(y);
    const Plane xx = Blur(Product(x, x)), yy = Blur(Product(y, y)), xy = Blur(Product(x, y));
    double sum = 0;
    for (std::size_t i = 0; i < x.values.size(); ++i) {
        const double a = mx.values[i], b = my.values[i];
        const double varX = xx.values[i] - a * a, varY = yy.values[i] - b * b;
        const double cov = xy.values[i] - a * b;
        sum += ((2 * a * b + kC1) * (2 * cov + kC2)) /
               ((a * a + b * b + kC1) * (varX + varY + kC2));
    }
    return sum / static_cast<double>(x.values.size());
}

}  // namespace

PageQuality MeasureQuality(const imaging::RgbPicture& picture,
                           const imaging::RgbPicture& reference) {
    if (picture.width != reference.width || picture.height != reference.height ||
        picture.width < 1 || picture.height < 1)
        throw std::invalid_argument("pictures of different sizes cannot be compared");
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    double squares = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = Shown(picture, i, c) - Shown(reference, i, c);
            squares += d * d;
        }
    }
    return {squares / double(pixels * 3), Ssim(Luma(picture), Luma(reference))};
}

double Psnr(double meanSquaredError) {
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

}  // namespace animation
