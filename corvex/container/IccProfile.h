#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex {

// The ICC colour space signature of a profile ('RGB ', 'GRAY', ...), or 0.
uint32_t IccColourSpace(const std::vector<uint8_t> &profile);

// Returns the profile if its structure holds: header, 'acsp' signature, a tag table and
// tags that all lie inside the declared size. A profile followed by stray bytes (its size
// field smaller than the data) is cut to its declared size; anything else that does not
// hold gives an empty result, so a broken profile never reaches a JPEG.
std::vector<uint8_t> ValidatedIccProfile(const uint8_t *data, size_t size);

// Chromaticities and tone curve of an nclx colour description.
struct NclxColour
{
    double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    int transferCharacteristics; // ITU-T H.273 code
};

// Whether a viewer that assumes sRGB already shows these colours right.
bool IsSrgbLike(const NclxColour &colour);

// A display-class ICC v2 matrix/TRC profile equivalent to the description: primaries
// adapted from the given white to D50 with Bradford, and the transfer curve sampled.
std::vector<uint8_t> BuildIccProfile(const NclxColour &colour);

using ColourMatrix = std::array<std::array<double, 3>, 3>;

// Linear RGB of the description to CIE XYZ under its own white (white at Y = 1).
ColourMatrix RgbToXyz(const NclxColour &colour);
// The same, Bradford-adapted to D50 as the profile BuildIccProfile makes holds it.
ColourMatrix RgbToD50(const NclxColour &colour);
ColourMatrix InverseMatrix(const ColourMatrix &matrix);
ColourMatrix MultiplyMatrices(const ColourMatrix &a, const ColourMatrix &b);

} // namespace corvex
