#include "corvex/picture/YccRgbRows.h"

#include <cstddef>

namespace corvex {

namespace {

// Truncating value + 0.5 rounds half up for the positive values that matter; below zero
// the clamp takes over.
uint16_t RoundToMax(float value, long maxValue)
{
    const long rounded = static_cast<long>(value + 0.5f);
    return static_cast<uint16_t>(rounded < 0 ? 0 : rounded > maxValue ? maxValue : rounded);
}

// libheif's YCbCr to RGB factors for a matrix, computed with its float expressions so that
// they round alike; BT.601's for matrices it has no factors for.
YccToRgbCoefficients CoefficientsFor(int matrixCoefficients)
{
    float kr = 0.0f, kb = 0.0f;
    switch (matrixCoefficients) {
    case 1:
        kr = 0.2126f;
        kb = 0.0722f;
        break;
    case 5:
    case 6:
        kr = 0.299f;
        kb = 0.114f;
        break;
    case 9:
        kr = 0.2627f;
        kb = 0.0593f;
        break;
    default:
        break;
    }
    if (kr == 0.0f && kb == 0.0f)
        return {1.402f, -0.344136f, -0.714136f, 1.772f};
    return {2 * (-kr + 1), 2 * kb * (-kb + 1) / (kb + kr - 1), 2 * kr * (-kr + 1) / (kb + kr - 1), 2 * (-kb + 1)};
}

struct FloatRgb
{
    float red, green, blue;
};

// libheif's RGB of one pixel before rounding, from its luma and its centred chroma samples,
// limited-range samples (luma from limitedOffset) stretched by libheif's factors.
FloatRgb LibheifRgb(float luma, float blue, float red, bool fullRange, float limitedOffset,
                    const YccToRgbCoefficients &coefficients)
{
    if (!fullRange) {
        luma = (luma - limitedOffset) * 1.1689f;
        blue = blue * 1.1429f;
        red = red * 1.1429f;
    }
    return {luma + coefficients.redFromCr * red,
            luma + coefficients.greenFromCb * blue + coefficients.greenFromCr * red,
            luma + coefficients.blueFromCb * blue};
}

// One row of RGB as libheif makes it from YCbCr samples of `bits` bits, pixel x taking
// chroma sample x >> chromaShiftX; each sample, rounded to 0 .. 2^bits - 1, is written
// through toOut (as it is, or scaled to 8 bits).
template <typename Sample, typename Out, typename ToOut>
void LibheifRgbRow(const Sample *luma, const Sample *blue, const Sample *red, int width, int chromaShiftX, int bits,
                   bool fullRange, const YccToRgbCoefficients &coefficients, Out *out, ToOut toOut)
{
    const long maxValue = (1L << bits) - 1;
    const int half = 1 << (bits - 1);
    const float limitedOffset = static_cast<float>(16 << (bits - 8));
    for (int x = 0; x < width; ++x, out += 3) {
        const FloatRgb rgb =
            LibheifRgb(static_cast<float>(luma[x]), static_cast<float>(blue[x >> chromaShiftX] - half),
                       static_cast<float>(red[x >> chromaShiftX] - half), fullRange, limitedOffset, coefficients);
        out[0] = toOut(RoundToMax(rgb.red, maxValue));
        out[1] = toOut(RoundToMax(rgb.green, maxValue));
        out[2] = toOut(RoundToMax(rgb.blue, maxValue));
    }
}

uint8_t AsByte(uint16_t value)
{
    return static_cast<uint8_t>(value);
}

// Deeper samples to the nearest 8-bit value, as the libheif path scales its 16-bit RGB.
auto ToEightBits(int bits)
{
    const uint32_t maxValue = (1u << bits) - 1;
    return [maxValue](uint16_t value) { return ScaleToEightBits(value, maxValue); };
}

} // namespace

bool RgbRowsTakeMatrix(int matrixCoefficients)
{
    switch (matrixCoefficients) {
    case 1: // BT.709
    case 2: // unspecified
    case 5: // BT.470 System B, G
    case 6: // BT.601
    case 9: // BT.2020 non-constant luminance
        return true;
    default:
        return false;
    }
}

YccRgbRows::YccRgbRows(const Ycc420Planes &planes, int width, int matrixCoefficients, bool fullRange)
    : m_planes(planes), m_width(width), m_fullRange(fullRange), m_coefficients(CoefficientsFor(matrixCoefficients)),
      m_row(size_t(width) * 3)
{}

const uint8_t *YccRgbRows::row(int y)
{
    LibheifRgbRow(m_planes.luma + ptrdiff_t(y) * m_planes.lumaStride,
                  m_planes.blueDiff + ptrdiff_t(y / 2) * m_planes.blueStride,
                  m_planes.redDiff + ptrdiff_t(y / 2) * m_planes.redStride, m_width, 1, 8, m_fullRange, m_coefficients,
                  m_row.data(), AsByte);
    return m_row.data();
}

AnyLayoutRgbRows::AnyLayoutRgbRows(const YccPlanesOfAnyLayout &planes, int width, int matrixCoefficients,
                                   bool fullRange)
    : m_planes(planes), m_width(width), m_fullRange(fullRange), m_coefficients(CoefficientsFor(matrixCoefficients)),
      m_row(size_t(width) * 3)
{}

const uint8_t *AnyLayoutRgbRows::row(int y)
{
    const int chromaY = y >> m_planes.chromaShiftY;
    const auto rowOf = [&](int plane, int planeY) {
        return m_planes.planes[plane] + ptrdiff_t(planeY) * m_planes.strides[plane];
    };
    if (m_planes.bits == 8) {
        LibheifRgbRow(rowOf(0, y), rowOf(1, chromaY), rowOf(2, chromaY), m_width, m_planes.chromaShiftX, 8, m_fullRange,
                      m_coefficients, m_row.data(), AsByte);
    } else {
        const auto deepRowOf = [&](int plane, int planeY) {
            return reinterpret_cast<const uint16_t *>(rowOf(plane, planeY));
        };
        LibheifRgbRow(deepRowOf(0, y), deepRowOf(1, chromaY), deepRowOf(2, chromaY), m_width, m_planes.chromaShiftX,
                      m_planes.bits, m_fullRange, m_coefficients, m_row.data(), ToEightBits(m_planes.bits));
    }
    return m_row.data();
}

void DeepRgbLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int planeWidth,
                        int bits, int matrixCoefficients, bool fullRange, int width, int height, uint8_t *out,
                        ptrdiff_t outStride)
{
    const YccToRgbCoefficients coefficients = CoefficientsFor(matrixCoefficients);
    const size_t chromaWidth = size_t(planeWidth + 1) / 2;
    for (int y = 0; y < height; ++y)
        LibheifRgbRow(luma + size_t(y) * size_t(planeWidth), blueDiff + size_t(y / 2) * chromaWidth,
                      redDiff + size_t(y / 2) * chromaWidth, width, 1, bits, fullRange, coefficients,
                      out + ptrdiff_t(y) * outStride, ToEightBits(bits));
}

void DeepRgbRowLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int width, int bits,
                           int matrixCoefficients, bool fullRange, uint16_t *out)
{
    LibheifRgbRow(luma, blueDiff, redDiff, width, 1, bits, fullRange, CoefficientsFor(matrixCoefficients), out,
                  [](uint16_t value) { return value; });
}

} // namespace corvex
