/*
 * Converts YCbCr sample planes to 8-bit interleaved RGB, or to full-depth RGB, with the same float
 * arithmetic on every path. Each path picks the chroma sample that covers a pixel and centres it
 * by subtracting half the sample range. It then passes luma and chroma through LibheifRgb, using
 * the factors CoefficientsFor chose for the matrix code, and rounds with RoundToMax. The row
 * sources YccRgbRows and AnyLayoutRgbRows build their factors once in their constructors and
 * refill one reused row buffer on each row call, so a returned row stays valid only until the next
 * call. The two Deep functions rebuild the factors on each call.
 */
#include "corvex/YccRgbRows.h"

#include <cstddef>

namespace corvex {

namespace {

// Truncating value + 0.5 rounds half up for the positive values that matter; below zero
// the clamp takes over.
uint16_t RoundToMax(float value, long maxValue)
{
    // Example: 254.5 gives 255 and 254.4 gives 254; -0.7 becomes -0.2, which truncates toward zero
    // to 0, so small negatives already end at 0 before the clamp.
    const long rounded = static_cast<long>(value + 0.5f);
    // Clamped into 0..maxValue before narrowing, so 300.2 with a maxValue of 255 gives 255 rather
    // than wrapping; maxValue must fit in uint16_t.
    return static_cast<uint16_t>(rounded < 0 ? 0 : rounded > maxValue ? maxValue : rounded);
}

uint8_t RoundToByte(float value)
{
    return static_cast<uint8_t>(RoundToMax(value, 255));
}

// libheif's YCbCr to RGB factors for a matrix, computed with its float expressions so that
// they round alike; BT.601's for matrices it has no factors for.
YccToRgbCoefficients CoefficientsFor(int matrixCoefficients)
{
    // Both factors left at zero mark a matrix code with no factors of its own: code 2
    // (unspecified) and every unlisted code fall to the fixed BT.601 values below.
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
    // Field order is redFromCr, greenFromCb, greenFromCr, blueFromCb, as LibheifRgb reads them.
    // For codes 5 and 6 (kr 0.299, kb 0.114): red 2 × 0.701 = 1.402, blue 2 × 0.886 = 1.772,
    // greenFromCb 2 × 0.114 × 0.886 / -0.587 ≈ -0.344136, matching the fixed fallback.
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
    // For limited range, luma is first shifted down by the caller's offset (16 at 8 bits, 64 at
    // 10). Chroma arrives already centred on zero and is only stretched.
    if (!fullRange) {
        luma = (luma - limitedOffset) * 1.1689f;
        blue = blue * 1.1429f;
        red = red * 1.1429f;
    }
    // Green takes both chroma terms, red only Cr and blue only Cb; results may fall outside the
    // sample range and are clamped only by the caller's rounding.
    return {luma + coefficients.redFromCr * red,
            luma + coefficients.greenFromCb * blue + coefficients.greenFromCr * red,
            luma + coefficients.blueFromCb * blue};
}

} // namespace

// Codes 1, 5, 6 and 9 get their own factors from CoefficientsFor; code 2 passes here but takes the
// BT.601 fallback there.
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

// m_row holds one RGB row at three bytes per pixel; the planes struct is stored by value, but the
// sample memory its pointers reach must outlive this object.
YccRgbRows::YccRgbRows(const Ycc420Planes &planes, int width, int matrixCoefficients, bool fullRange)
    : m_planes(planes), m_width(width), m_fullRange(fullRange), m_coefficients(CoefficientsFor(matrixCoefficients)),
      m_row(size_t(width) * 3)
{}

const uint8_t *YccRgbRows::row(int y)
{
    const uint8_t *luma = m_planes.luma + ptrdiff_t(y) * m_planes.lumaStride;
    // 4:2:0 layout: luma rows 4 and 5 both read chroma row 2, and column x reads chroma column x /
    // 2, so each chroma sample covers a 2x2 block.
    const uint8_t *blue = m_planes.blueDiff + ptrdiff_t(y / 2) * m_planes.blueStride;
    const uint8_t *red = m_planes.redDiff + ptrdiff_t(y / 2) * m_planes.redStride;
    uint8_t *out = m_row.data();
    for (int x = 0; x < m_width; ++x, out += 3) {
        // Chroma is centred by subtracting 128; the 16.0f luma offset only takes effect for
        // limited range.
        const FloatRgb rgb = LibheifRgb(static_cast<float>(luma[x]), static_cast<float>(blue[x / 2] - 128),
                                        static_cast<float>(red[x / 2] - 128), m_fullRange, 16.0f, m_coefficients);
        out[0] = RoundToByte(rgb.red);
        out[1] = RoundToByte(rgb.green);
        out[2] = RoundToByte(rgb.blue);
    }
    return m_row.data();
}

AnyLayoutRgbRows::AnyLayoutRgbRows(const YccPlanesOfAnyLayout &planes, int width, int matrixCoefficients,
                                   bool fullRange)
    : m_planes(planes), m_width(width), m_fullRange(fullRange), m_coefficients(CoefficientsFor(matrixCoefficients)),
      m_row(size_t(width) * 3)
{}

const uint8_t *AnyLayoutRgbRows::row(int y)
{
    // A shift of 0 keeps chroma at full resolution and 1 halves it, so 4:2:0 uses 1 and 1, 4:2:2
    // uses shiftX 1 and shiftY 0, and 4:4:4 uses 0 and 0.
    const int chromaY = y >> m_planes.chromaShiftY;
    const int shiftX = m_planes.chromaShiftX;
    uint8_t *out = m_row.data();
    // Eight-bit samples follow the same arithmetic as YccRgbRows, with the layout shifts in place
    // of the fixed halving.
    if (m_planes.bits == 8) {
        const uint8_t *luma = m_planes.planes[0] + ptrdiff_t(y) * m_planes.strides[0];
        const uint8_t *blue = m_planes.planes[1] + ptrdiff_t(chromaY) * m_planes.strides[1];
        const uint8_t *red = m_planes.planes[2] + ptrdiff_t(chromaY) * m_planes.strides[2];
        for (int x = 0; x < m_width; ++x, out += 3) {
            const FloatRgb rgb =
                LibheifRgb(static_cast<float>(luma[x]), static_cast<float>(blue[x >> shiftX] - 128),
                           static_cast<float>(red[x >> shiftX] - 128), m_fullRange, 16.0f, m_coefficients);
            out[0] = RoundToByte(rgb.red);
            out[1] = RoundToByte(rgb.green);
            out[2] = RoundToByte(rgb.blue);
        }
        return m_row.data();
    }
    const int bits = m_planes.bits;
    // For 10 bits: maxValue 1023, half 512, limitedOffset 16 << 2 = 64, so the limited-range black
    // level scales with the depth.
    const long maxValue = (1L << bits) - 1;
    const int half = 1 << (bits - 1);
    const float limitedOffset = static_cast<float>(16 << (bits - 8));
    // Strides are in bytes and are added to the byte pointer before the cast to 16-bit samples.
    const auto *luma = reinterpret_cast<const uint16_t *>(m_planes.planes[0] + ptrdiff_t(y) * m_planes.strides[0]);
    const auto *blue =
        reinterpret_cast<const uint16_t *>(m_planes.planes[1] + ptrdiff_t(chromaY) * m_planes.strides[1]);
    const auto *red = reinterpret_cast<const uint16_t *>(m_planes.planes[2] + ptrdiff_t(chromaY) * m_planes.strides[2]);
    for (int x = 0; x < m_width; ++x, out += 3) {
        const FloatRgb rgb =
            LibheifRgb(static_cast<float>(luma[x]), static_cast<float>(blue[x >> shiftX] - half),
                       static_cast<float>(red[x >> shiftX] - half), m_fullRange, limitedOffset, m_coefficients);
        // Each channel is rounded and clamped at full depth first, then narrowed to a byte by
        // ScaleToEightBits against maxValue.
        out[0] = ScaleToEightBits(RoundToMax(rgb.red, maxValue), uint32_t(maxValue));
        out[1] = ScaleToEightBits(RoundToMax(rgb.green, maxValue), uint32_t(maxValue));
        out[2] = ScaleToEightBits(RoundToMax(rgb.blue, maxValue), uint32_t(maxValue));
    }
    return m_row.data();
}

void DeepRgbLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int planeWidth,
                        int bits, int matrixCoefficients, bool fullRange, int width, int height, uint8_t *out,
                        ptrdiff_t outStride)
{
    const YccToRgbCoefficients coefficients = CoefficientsFor(matrixCoefficients);
    const long maxValue = (1L << bits) - 1;
    const int half = 1 << (bits - 1);
    const float limitedOffset = static_cast<float>(16 << (bits - 8));
    // Planes here are tightly packed: a luma row is planeWidth samples and a chroma row is half of
    // that rounded up, e.g. 4033 gives 2017.
    const size_t chromaWidth = size_t(planeWidth + 1) / 2;
    // width and height may be smaller than the plane, which selects its top-left region; outStride
    // is in bytes, three per pixel.
    for (int y = 0; y < height; ++y) {
        const uint16_t *lumaRow = luma + size_t(y) * size_t(planeWidth);
        const uint16_t *blueRow = blueDiff + size_t(y / 2) * chromaWidth;
        const uint16_t *redRow = redDiff + size_t(y / 2) * chromaWidth;
        uint8_t *pixel = out + ptrdiff_t(y) * outStride;
        for (int x = 0; x < width; ++x, pixel += 3) {
            const FloatRgb rgb =
                LibheifRgb(static_cast<float>(lumaRow[x]), static_cast<float>(blueRow[x / 2] - half),
                           static_cast<float>(redRow[x / 2] - half), fullRange, limitedOffset, coefficients);
            pixel[0] = ScaleToEightBits(RoundToMax(rgb.red, maxValue), uint32_t(maxValue));
            pixel[1] = ScaleToEightBits(RoundToMax(rgb.green, maxValue), uint32_t(maxValue));
            pixel[2] = ScaleToEightBits(RoundToMax(rgb.blue, maxValue), uint32_t(maxValue));
        }
    }
}

// Keeps the full sample depth as 16-bit RGB for one row. The caller picks the matching chroma row,
// and x / 2 assumes horizontally halved chroma.
void DeepRgbRowLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int width, int bits,
                           int matrixCoefficients, bool fullRange, uint16_t *out)
{
    const YccToRgbCoefficients coefficients = CoefficientsFor(matrixCoefficients);
    const long maxValue = (1L << bits) - 1;
    const int half = 1 << (bits - 1);
    const float limitedOffset = static_cast<float>(16 << (bits - 8));
    for (int x = 0; x < width; ++x, out += 3) {
        const FloatRgb rgb =
            LibheifRgb(static_cast<float>(luma[x]), static_cast<float>(blueDiff[x / 2] - half),
                       static_cast<float>(redDiff[x / 2] - half), fullRange, limitedOffset, coefficients);
        out[0] = RoundToMax(rgb.red, maxValue);
        out[1] = RoundToMax(rgb.green, maxValue);
        out[2] = RoundToMax(rgb.blue, maxValue);
    }
}

} // namespace corvex
