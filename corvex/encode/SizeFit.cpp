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
    std::optional<Tried> previous; // the point tried before the last
    int sameSide = 0; // tries in a row that moved the same end
    int next = quality;
    while (true) {
        std::optional<std::vector<uint8_t>> bytes = encode(next, longestSide);
        ++fit.encodes;
        if (!bytes || bytes->empty())
            return fit;
        const double size = double(bytes->size());
        const Tried tried{next, std::log(size)};
        const bool fits = size <= limit;
        sameSide = previous && (std::exp(previous->logSize) <= limit) == fits ? sameSide + 1 : 1;
        if (fits) {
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
        // The logarithm of the size is near a straight line in the quality, flatter towards
        // low qualities: between points either side of the limit interpolate (halving the
        // range when one end stays put); below two points too large, go on along their line
        // and further, so that the limit is soon between two points.
        double guess = 0;
        if (below && above) {
            const double slope = (above->logSize - below->logSize) / (above->quality - below->quality);
            guess = sameSide >= 2 || !(slope > 0) ? (fitting + tooLarge) / 2.0
                                                  : below->quality + (aim - below->logSize) / slope;
        } else {
            double slope = kLogSizePerQuality;
            double stretch = 1;
            if (previous && previous->quality != tried.quality) {
                slope = (previous->logSize - tried.logSize) / (previous->quality - tried.quality);
                stretch = 1.5;
            }
            guess = slope > 0 ? tried.quality + stretch * (aim - tried.logSize) / slope : lowest;
        }
        previous = tried;
        next = std::clamp(int(std::lround(std::isfinite(guess) ? guess : fitting + 1)), fitting + 1, tooLarge - 1);
    }
    if (fitting >= lowest) {
        fit.result = SizeFit::Result::fitted;
        fit.longestSide = longestSide;
        return fit;
    }

    // Too large at the lowest quality: fewer pixels. The size goes with a power of the area,
    // below 1 as small pictures take more bytes a pixel and the profile and EXIF block do not
    // shrink: the power of the last two sizes tells how far to go, and when they hardly differ,
    // a limit below them is soon found out of reach.
    struct Scaled
    {
        double area;
        double size;
    };
    Scaled last{double(longestSide) * longestSide, std::exp(above->logSize)};
    std::optional<Scaled> before;
    int side = longestSide;
    while (true) {
        double power = 1;
        if (before && before->area > last.area && before->size > 0 && last.size > 0)
            power = std::clamp(std::log(before->size / last.size) / std::log(before->area / last.area), 0.05, 1.5);
        const double area = last.area * std::pow(limit * kAim / last.size, 1 / power);
        int smaller = int(std::floor(std::sqrt(std::max(area, 0.0))));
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
        const double size = double(bytes->size());
        if (size <= limit) {
            fit.result = SizeFit::Result::fitted;
            fit.bytes = std::move(*bytes);
            fit.quality = lowest;
            fit.longestSide = side;
            fit.scaled = true;
            return fit;
        }
        before = last;
        last = {double(side) * side, size};
    }
}

} // namespace corvex
