#pragma once

#include "corvex/encode/JpegWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex {

// Whether YccRgbRows converts samples of this matrix (ITU-T H.273 code): BT.601, BT.709,
// BT.2020 non-constant luminance, or unspecified (read as BT.601).
bool RgbRowsTakeMatrix(int matrixCoefficients);

// The factors that turn centred Cb and Cr into R, G and B.
struct YccToRgbCoefficients
{
    float redFromCr, greenFromCb, greenFromCr, blueFromCb;
};

// Interleaved RGB rows from 4:2:0 YCbCr planes, one row at a time (no RGB canvas), the way
// libheif 1.15 converts a decoded image to RGB: each chroma sample serves its 2x2 pixels,
// single-precision arithmetic, limited-range samples stretched by its factors, rounded half
// up. Its output, byte for byte, so that a photo gives the JPEG it gave through libheif.
class YccRgbRows : public RowSource
{
public:
    YccRgbRows(const Ycc420Planes &planes, int width, int matrixCoefficients, bool fullRange);
    const uint8_t *row(int y) override;

private:
    Ycc420Planes m_planes;
    int m_width;
    bool m_fullRange;
    YccToRgbCoefficients m_coefficients;
    std::vector<uint8_t> m_row;
};

// YCbCr planes of any chroma subsampling, of 8 bits or of 9 to 16 bits in 16-bit words, as
// an AV1 decoder gives them.
struct YccPlanesOfAnyLayout
{
    const uint8_t *planes[3];
    ptrdiff_t strides[3]; // in bytes
    int bits;
    int chromaShiftX, chromaShiftY; // 1 where chroma is subsampled that way
};

// RGB rows of such planes as libheif 1.15 converts them, each chroma sample serving the
// pixels it covers: YccRgbRows' arithmetic for 8 bits, DeepRgbLikeLibheif's for deeper
// samples (RGB of their depth, then each sample to the nearest 8-bit value).
class AnyLayoutRgbRows : public RowSource
{
public:
    AnyLayoutRgbRows(const YccPlanesOfAnyLayout &planes, int width, int matrixCoefficients, bool fullRange);
    const uint8_t *row(int y) override;

private:
    YccPlanesOfAnyLayout m_planes;
    int m_width;
    bool m_fullRange;
    YccToRgbCoefficients m_coefficients;
    std::vector<uint8_t> m_row;
};

// A sample of 0..maxValue to the nearest 8-bit value.
inline uint8_t ScaleToEightBits(uint32_t value, uint32_t maxValue)
{
    return uint8_t(((value < maxValue ? value : maxValue) * 255u + maxValue / 2) / maxValue);
}

// A deeper 4:2:0 picture (9 to 16 bits; packed planes of strides planeWidth and
// (planeWidth + 1) / 2) as libheif 1.15 decodes it to RGB of the same depth, with the same
// arithmetic as YccRgbRows, then each sample scaled to 8 bits: interleaved R, G, B rows of
// its top-left width x height pixels, outStride bytes apart.
void DeepRgbLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int planeWidth,
                        int bits, int matrixCoefficients, bool fullRange, int width, int height, uint8_t *out,
                        ptrdiff_t outStride);

// One row of a deeper picture as libheif 1.15 decodes it to RGB of the same depth, before
// any scaling: interleaved R, G, B samples of 0 .. 2^bits - 1 for width pixels, pixel x
// taking chroma sample x / 2 of the chroma rows given.
void DeepRgbRowLikeLibheif(const uint16_t *luma, const uint16_t *blueDiff, const uint16_t *redDiff, int width, int bits,
                           int matrixCoefficients, bool fullRange, uint16_t *out);

} // namespace corvex
