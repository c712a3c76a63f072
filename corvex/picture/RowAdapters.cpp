/*
 * Gives encoders decoded pixel memory one output row at a time, applying an EXIF orientation as
 * the rows are read. OrientationFor turns an EXIF value into side-swap and flip flags.
 * OutputRowWalk turns those flags into the source pixel where an output row starts and the step to
 * each following pixel. InterleavedRows reduces interleaved samples to 8-bit RGB, grey or RGBA,
 * composing onto white when alpha is dropped. PngRows packs separate channel planes into PNG's
 * byte order at their own depth. FillRgbRowFrom420 and ColoursAreEqual are standalone helpers for
 * 4:2:0 pictures and RGBA planes.
 */
#include "corvex/picture/RowAdapters.h"

#include "corvex/picture/YccRgbRows.h"

#include <algorithm>
#include <cstring>

namespace corvex {

namespace {

// Source pixel of output pixel (0, y) and the step from one output pixel to the next
// along that row, for a source of the given size.
struct RowWalk
{
    ptrdiff_t sx, sy, stepX, stepY;
};

// Without a swap, output row y is source row y (or height-1-y when flipped), walked along x
// forwards or backwards. With a swap it is source column y (or width-1-y), walked down or up.
// Example: a swapped 4x3 source with no flips gives row 1 as (1,0), (1,1), (1,2).
RowWalk OutputRowWalk(const Orientation &orientation, int sourceWidth, int sourceHeight, int y)
{
    if (!orientation.swapsSides)
        return {orientation.flipX ? sourceWidth - 1 : 0, orientation.flipY ? sourceHeight - 1 - y : y,
                orientation.flipX ? -1 : 1, 0};
    return {orientation.flipX ? sourceWidth - 1 - y : y, orientation.flipY ? sourceHeight - 1 : 0, 0,
            orientation.flipY ? -1 : 1};
}

} // namespace

// Values 1, 0 and anything outside 2..8 leave the picture as it is.
Orientation OrientationFor(int exifOrientation)
{
    switch (exifOrientation) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, false, true};
    case 7:
        return {true, true, true};
    case 8:
        return {true, true, false};
    default:
        return {false, false, false};
    }
}

// Only the four orientations with no mirroring map to a count of 0 to 3; mirrored or unknown
// values give -1.
int QuarterTurnsFor(int exifOrientation)
{
    return exifOrientation == 1   ? 0
           : exifOrientation == 8 ? 1
           : exifOrientation == 3 ? 2
           : exifOrientation == 6 ? 3
                                  : -1;
}

InterleavedRows::InterleavedRows(const uint8_t *plane, int stride, int sourceWidth, int sourceHeight, int channels,
                                 int bits, bool premultiplied, int exifOrientation, bool greyFromRgba, bool keepAlpha)
    : m_plane(plane), m_stride(stride), m_channels(channels), m_bits(bits), m_premultiplied(premultiplied),
      m_greyFromRgba(greyFromRgba && channels == 4 && !keepAlpha), m_keepAlpha(keepAlpha && channels == 4),
      m_orientation(OrientationFor(exifOrientation))
{
    // Depths above 8 are stored as two-byte samples.
    const int bytesPerSample = bits > 8 ? 2 : 1;
    m_pixelBytes = ptrdiff_t(channels) * bytesPerSample;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_outWidth = m_orientation.swapsSides ? sourceHeight : sourceWidth;
    // Output is RGBA when alpha is kept, RGB for RGB or RGBA read as colour, and one grey channel
    // for grey, grey+alpha or RGBA read as grey.
    m_outChannels = m_keepAlpha ? 4 : (channels == 4 && !m_greyFromRgba) || channels == 3 ? 3 : 1;
    // Plain 8-bit RGB or grey with no orientation is handed out straight from the caller's plane,
    // with no buffer.
    m_direct = exifOrientation <= 1 && bits == 8 && (channels == 3 || channels == 1);
    if (!m_direct)
        m_buffer.resize(size_t(m_outWidth) * size_t(m_outChannels));
}

const uint8_t *InterleavedRows::row(int y)
{
    // The pointer is into the caller's plane, so it stays valid only as long as that plane does.
    if (m_direct)
        return m_plane + ptrdiff_t(y) * m_stride;
    const auto [sx, sy, stepX, stepY] = OutputRowWalk(m_orientation, m_sourceWidth, m_sourceHeight, y);
    const uint8_t *source = m_plane + sy * m_stride + sx * m_pixelBytes;
    // A single byte step covers both walk directions, since one of stepX or stepY is always 0.
    const ptrdiff_t step = stepX * m_pixelBytes + stepY * m_stride;
    // Any depth other than 8 is read as 16-bit samples.
    if (m_bits == 8)
        convert<uint8_t>(source, step);
    else
        convert<uint16_t>(source, step);
    return m_buffer.data();
}

template <typename Sample> void InterleavedRows::convert(const uint8_t *source, ptrdiff_t step)
{
    // For 10 bits, maxValue is 1023 and maxSquared is 1046529.
    const uint32_t maxValue = (1u << m_bits) - 1;
    const uint64_t maxSquared = uint64_t(maxValue) * maxValue;
    uint8_t *out = m_buffer.data();
    // With greyFromRgba, colours is 1 and only the first sample is written as grey.
    const bool alpha = m_channels == 4 || m_channels == 2;
    const int alphaIndex = m_channels - 1;
    const int colours = m_greyFromRgba ? 1 : alpha ? m_channels - 1 : m_channels;
    for (int x = 0; x < m_outWidth; ++x, source += step) {
        Sample samples[4];
        // Copying into an array avoids unaligned reads of 16-bit samples.
        std::memcpy(samples, source, sizeof(Sample) * size_t(m_channels));
        if (!alpha) {
            for (int c = 0; c < colours; ++c)
                *out++ = ScaleToEightBits(samples[c], maxValue);
            continue;
        }
        // Samples above the declared depth are clamped to maxValue.
        const uint64_t a = std::min<uint32_t>(samples[alphaIndex], maxValue);
        if (m_keepAlpha) {
            for (int c = 0; c < colours; ++c) {
                const uint64_t value = std::min<uint32_t>(samples[c], maxValue);
                // Premultiplied colour made straight again; a transparent pixel's colour is lost.
                const uint64_t straight = !m_premultiplied ? value
                                          : a == 0         ? 0
                                                   : std::min<uint64_t>((value * maxValue + a / 2) / a, maxValue);
                *out++ = ScaleToEightBits(uint32_t(straight), maxValue);
            }
            *out++ = ScaleToEightBits(uint32_t(a), maxValue);
            continue;
        }
        // Example: 8-bit straight colour 0 at alpha 128 gives onWhite = 255*127 = 32385, then
        // (32385*255+32512)/65025 = 127.
        for (int c = 0; c < colours; ++c) {
            const uint64_t value = std::min<uint32_t>(samples[c], maxValue);
            // Composed on white, kept at max^2 scale until the one rounding to 8 bits.
            const uint64_t onWhite = m_premultiplied
                                         ? std::min(value * maxValue + maxValue * (maxValue - a), maxSquared)
                                         : value * a + maxValue * (maxValue - a);
            *out++ = uint8_t((onWhite * 255 + maxSquared / 2) / maxSquared);
        }
    }
}

PngRows::PngRows(std::vector<SampleChannel> channels, bool hasAlpha, int sourceWidth, int sourceHeight, int bits,
                 bool premultiplied, int exifOrientation)
    : m_channels(std::move(channels)), m_hasAlpha(hasAlpha), m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight),
      m_bits(bits), m_premultiplied(premultiplied && hasAlpha), m_orientation(OrientationFor(exifOrientation))
{
    // One interleaved 8-bit plane in the right order: rows are copied as they are.
    const size_t count = m_channels.size();
    // Rows are copied only when the channels are interleaved in order in one 8-bit buffer, needing
    // no turn and no unpremultiplying.
    m_copyRows = exifOrientation <= 1 && bits == 8 && !m_premultiplied;
    for (size_t c = 0; c < count && m_copyRows; ++c) {
        m_copyRows = m_channels[c].plane == m_channels[0].plane + c && m_channels[c].pixelBytes == ptrdiff_t(count)
                     && m_channels[c].stride == m_channels[0].stride;
    }
}

void PngRows::fill(int y, uint8_t *out) const
{
    const int count = channels();
    const int outWidth = width();
    if (m_copyRows) {
        // At 8 bits each pixel takes count bytes.
        std::memcpy(out, m_channels[0].plane + ptrdiff_t(y) * m_channels[0].stride, size_t(outWidth) * size_t(count));
        return;
    }
    const auto [sx, sy, stepX, stepY] = OutputRowWalk(m_orientation, m_sourceWidth, m_sourceHeight, y);
    const uint32_t maxValue = (1u << m_bits) - 1;
    const int colours = m_hasAlpha ? count - 1 : count;
    for (int x = 0; x < outWidth; ++x) {
        const ptrdiff_t px = sx + x * stepX;
        const ptrdiff_t py = sy + x * stepY;
        uint32_t samples[4] = {0, 0, 0, 0};
        for (int c = 0; c < count; ++c) {
            const SampleChannel &channel = m_channels[size_t(c)];
            const uint8_t *p = channel.plane + py * channel.stride + px * channel.pixelBytes;
            // 16-bit samples are read in machine order, then clamped to the declared depth.
            if (m_bits == 8) {
                samples[c] = *p;
            } else {
                uint16_t value;
                std::memcpy(&value, p, 2);
                samples[c] = std::min<uint32_t>(value, maxValue);
            }
        }
        // Alpha is the last channel; colour is made straight, with a transparent pixel's colour
        // lost.
        if (m_premultiplied) {
            const uint32_t a = samples[colours];
            for (int c = 0; c < colours; ++c)
                samples[c] = a == 0 ? 0 : std::min((samples[c] * maxValue + a / 2) / a, maxValue);
        }
        for (int c = 0; c < count; ++c) {
            if (m_bits == 8) {
                *out++ = uint8_t(samples[c]);
            } else {
                // Other depths are widened to 16 bits, e.g. 10-bit 1023 gives 65535 and 512 gives
                // 32800. They are then written high byte first.
                const uint32_t wide = m_bits == 16 ? samples[c] : (samples[c] * 65535u + maxValue / 2) / maxValue;
                *out++ = uint8_t(wide >> 8);
                *out++ = uint8_t(wide);
            }
        }
    }
}

// Each 2x2 block of pixels shares one chroma sample at row y/2 and column x/2, and an odd width
// rounds the chroma width up. Adding 32768 before the shift rounds to nearest, so luma 128 with
// neutral chroma gives 128, 128, 128.
void FillRgbRowFrom420(const Ycc420Picture &picture, int y, uint8_t *out)
{
    const int chromaWidth = (picture.width + 1) / 2;
    const uint8_t *luma = picture.luma.data() + size_t(y) * size_t(picture.width);
    const uint8_t *cb = picture.blueDiff.data() + size_t(y / 2) * size_t(chromaWidth);
    const uint8_t *cr = picture.redDiff.data() + size_t(y / 2) * size_t(chromaWidth);
    auto clamp = [](int value) { return uint8_t(std::clamp(value, 0, 255)); };
    for (int x = 0; x < picture.width; ++x) {
        // 16.16 fixed point of 1.402, 0.344136, 0.714136 and 1.772.
        const int l = int(luma[x]) << 16;
        const int b = int(cb[x / 2]) - 128;
        const int r = int(cr[x / 2]) - 128;
        *out++ = clamp((l + 91881 * r + 32768) >> 16);
        *out++ = clamp((l - 22554 * b - 46802 * r + 32768) >> 16);
        *out++ = clamp((l + 116130 * b + 32768) >> 16);
    }
}

// True when each pixel's first three samples hold the same bytes; the fourth sample, alpha, is not
// compared. An empty plane also gives true.
bool ColoursAreEqual(const uint8_t *plane, int stride, int width, int height, int sampleBytes)
{
    const size_t pixelBytes = size_t(4 * sampleBytes);
    for (int y = 0; y < height; ++y) {
        const uint8_t *pixel = plane + ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, pixel += pixelBytes) {
            if (std::memcmp(pixel, pixel + sampleBytes, size_t(sampleBytes)) != 0
                || std::memcmp(pixel, pixel + 2 * sampleBytes, size_t(sampleBytes)) != 0)
                return false;
        }
    }
    return true;
}

} // namespace corvex
