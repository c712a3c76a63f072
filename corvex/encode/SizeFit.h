#pragma once

// The search for the output that fits a number of bytes: the highest quality, up to the one
// asked for, whose encoding is no larger; when even the lowest quality taken is too large,
// smaller pictures at that quality. The encoder is handed in, so that the picture is decoded
// once and only its encoding repeats.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvex {

// No output goes below this quality to fit; pictures are scaled down instead.
constexpr int kLowestFitQuality = 30;
// Nor below this many pixels on its longer side: a picture that does not fit then cannot.
constexpr int kSmallestFitSide = 64;

// The picture encoded at a quality and a longest side; nullopt when it could not be.
using SizedEncoder = std::function<std::optional<std::vector<uint8_t>>(int quality, int longestSide)>;

struct SizeFit
{
    enum class Result { fitted, tooLarge, failed };
    Result result = Result::failed;
    std::vector<uint8_t> bytes; // the output, when fitted
    int quality = 0;
    int longestSide = 0;
    bool scaled = false; // smaller than the picture given
    int encodes = 0;
};

// The output of at most maxBytes bytes (above 0) for a picture of longestSide pixels, asked
// for at quality: that quality when it fits; else the highest lower one down to
// kLowestFitQuality (or quality, when lower), found by interpolating the logarithm of the size
// between the qualities tried and taken as soon as it lies within 90 % of maxBytes; else the
// picture made smaller, by the square root of the size's excess first, then as the power of
// the area the last two sizes followed tells (tooLarge when even kSmallestFitSide does not
// fit).
SizeFit FitWithin(int64_t maxBytes, int quality, int longestSide, const SizedEncoder &encode);

} // namespace corvex
