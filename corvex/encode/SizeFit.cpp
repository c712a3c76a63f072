#include "corvex/encode/SizeFit.h"

#include <algorithm>
#include <cmath>

namespace corvex {

namespace {

// How fast the logarithm of a photo's size falls per quality step near the usual qualities
// (JPEG, WebP and AVIF alike, within a factor of two), for the first guess only.
constexpr double kLogSizePerQuality = 0.05;
// Interpolations aim here, inside the window of 90 % to 100 % of the limit.
constexpr double kAim = 0.95;

struct Tried
{
    int quality;
    double logSize;
};

} // namespace

SizeFit FitWithin(int64_t maxBytes, int quality, int longestSide, const SizedEncoder &encode)
{
    SizeFit fit;
    quality = std::clamp(quality, 1, 100);
    const int lowest = std::min(kLowestFitQuality, quality);
    const double limit = double(maxBytes);
    const double aim = std::log(limit * kAim);
    // Qualities between fitting and tooLarge (exclusive) are yet to be decided.
    int fitting = lowest - 1;
    int tooLarge = quality + 1;
    std::optional<Tried> below, above; // the tried points nearest the limit on either side
    int next = quality;
    while (true) {
        std::optional<std::vector<uint8_t>> bytes = encode(next, longestSide);
        ++fit.encodes;
        if (!bytes || bytes->empty())
            return fit;
        const double size = double(bytes->size());
        const Tried tried{next, std::log(size)};
        if (size <= limit) {
            fitting = next;
            below = tried;
            fit.bytes = std::move(*bytes);
            fit.quality = next;
            if (next == quality || size >= 0.9 * limit)
                break;
        } else {
            tooLarge = next;
            above = tried;
        }
        if (tooLarge - fitting <= 1)
            break;
        // The logarithm of the size is near a straight line in the quality: interpolate
        // between the points either side of the limit, or go down from the one too large.
        double slope = kLogSizePerQuality;
        if (below && above && above->quality != below->quality)
            slope = std::max((above->logSize - below->logSize) / (above->quality - below->quality), 1e-4);
        const Tried &from = above ? *above : *below;
        const double guess = from.quality + (aim - from.logSize) / slope;
        next = std::clamp(int(std::lround(std::isfinite(guess) ? guess : fitting + 1)), fitting + 1, tooLarge - 1);
    }
    if (fitting >= lowest) {
        fit.result = SizeFit::Result::fitted;
        fit.longestSide = longestSide;
        return fit;
    }

    // Too large at the lowest quality: fewer pixels, as many as the size's excess allows.
    double size = std::exp(above->logSize);
    int side = longestSide;
    while (true) {
        int smaller = int(std::floor(side * std::sqrt(limit * kAim / size)));
        smaller = std::min(smaller, side - std::max(1, side / 32)); // each step a real one
        if (smaller < kSmallestFitSide) {
            if (side <= kSmallestFitSide) {
                fit.result = SizeFit::Result::tooLarge;
                return fit;
            }
            smaller = kSmallestFitSide;
        }
        side = smaller;
        std::optional<std::vector<uint8_t>> bytes = encode(lowest, side);
        ++fit.encodes;
        if (!bytes || bytes->empty())
            return fit;
        size = double(bytes->size());
        if (size <= limit) {
            fit.result = SizeFit::Result::fitted;
            fit.bytes = std::move(*bytes);
            fit.quality = lowest;
            fit.longestSide = side;
            fit.scaled = true;
            return fit;
        }
    }
}

} // namespace corvex
