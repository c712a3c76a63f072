#pragma once

#include "corvex/JpegWriter.h"

#include <cstdint>
#include <vector>

namespace corvex {

// Whether YccRgbRows converts samples of this matrix (ITU-T H.273 code): BT.601, BT.709,
// BT.2020 non-constant luminance, or unspecified (read as BT.601).
bool RgbRowsTakeMatrix(int matrixCoefficients);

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
    float m_redFromCr, m_greenFromCb, m_greenFromCr, m_blueFromCb;
    std::vector<uint8_t> m_row;
};

} // namespace corvex
