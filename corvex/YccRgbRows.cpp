#include "corvex/YccRgbRows.h"

#include <cstddef>

namespace corvex {

namespace {

uint8_t RoundToByte(float value)
{
    // Truncating value + 0.5 rounds half up for the positive values that matter; below zero
    // the clamp takes over.
    const long rounded = static_cast<long>(value + 0.5f);
    return rounded < 0 ? 0 : rounded > 255 ? 255 : static_cast<uint8_t>(rounded);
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
    : m_planes(planes), m_width(width), m_fullRange(fullRange), m_row(size_t(width) * 3)
{
    // The same float expressions as libheif, so that the coefficients round alike.
    float kr = 0.0f, kb = 0.0f;
    switch (matrixCoefficients) {
    case 1: kr = 0.2126f; kb = 0.0722f; break;
    case 5:
    case 6: kr = 0.299f; kb = 0.114f; break;
    case 9: kr = 0.2627f; kb = 0.0593f; break;
    default: break;
    }
    if (kr != 0.0f || kb != 0.0f) {
        m_redFromCr = 2 * (-kr + 1);
        m_greenFromCb = 2 * kb * (-kb + 1) / (kb + kr - 1);
        m_greenFromCr = 2 * kr * (-kr + 1) / (kb + kr - 1);
        m_blueFromCb = 2 * (-kb + 1);
    } else {
        m_redFromCr = 1.402f;
        m_greenFromCb = -0.344136f;
        m_greenFromCr = -0.714136f;
        m_blueFromCb = 1.772f;
    }
}

const uint8_t *YccRgbRows::row(int y)
{
    const uint8_t *luma = m_planes.luma + ptrdiff_t(y) * m_planes.lumaStride;
    const uint8_t *blue = m_planes.blueDiff + ptrdiff_t(y / 2) * m_planes.blueStride;
    const uint8_t *red = m_planes.redDiff + ptrdiff_t(y / 2) * m_planes.redStride;
    uint8_t *out = m_row.data();
    for (int x = 0; x < m_width; ++x, out += 3) {
        float yv = static_cast<float>(luma[x]);
        float cb = static_cast<float>(blue[x / 2] - 128);
        float cr = static_cast<float>(red[x / 2] - 128);
        if (!m_fullRange) {
            yv = (yv - 16.0f) * 1.1689f;
            cb = cb * 1.1429f;
            cr = cr * 1.1429f;
        }
        out[0] = RoundToByte(yv + m_redFromCr * cr);
        out[1] = RoundToByte(yv + m_greenFromCb * cb + m_greenFromCr * cr);
        out[2] = RoundToByte(yv + m_blueFromCb * cb);
    }
    return m_row.data();
}

} // namespace corvex
