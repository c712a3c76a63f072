#pragma once

// Decoded pixels as the writers want their rows: upright (the EXIF orientation applied while
// reading), 8-bit for JPEG or lossless for PNG.
#include "corvex/decode/HevcTiles.h"
#include "corvex/encode/JpegWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex {

// Where output pixel (x, y) of the upright picture comes from, for each EXIF orientation:
// source = origin + x * stepX + y * stepY, in samples of whole pixels.
struct Orientation
{
    bool swapsSides;
    bool flipX; // source x runs backwards along an output row (or column, when swapped)
    bool flipY;
};

Orientation OrientationFor(int exifOrientation);

// A decoded picture's planes as the JPEG encoder takes them.
inline Ycc420Planes PlanesOf(const Ycc420Picture &picture)
{
    return {picture.luma.data(),     picture.blueDiff.data(), picture.redDiff.data(), picture.width,
            (picture.width + 1) / 2, (picture.width + 1) / 2, picture.chroma422};
}

// The EXIF turns that need no mirroring, as anticlockwise quarter turns; -1 for the others.
int QuarterTurnsFor(int exifOrientation);

// Reads an interleaved libheif plane (8 bits, or 9..16 bits in little-endian 16-bit
// samples) and gives upright 8-bit rows: EXIF orientation applied, high bit depths
// rounded to the nearest 8-bit value, alpha composed onto white. With greyFromRgba, RGBA
// pixels whose colour samples are all equal give grey rows from their red sample. With
// keepAlpha (for a WebP or an AVIF), RGBA pixels give RGBA rows, the colour not premultiplied.
class InterleavedRows : public RowSource
{
public:
    InterleavedRows(const uint8_t *plane, int stride, int sourceWidth, int sourceHeight, int channels, int bits,
                    bool premultiplied, int exifOrientation, bool greyFromRgba = false, bool keepAlpha = false);

    int outputWidth() const { return m_outWidth; }
    int outputHeight() const { return m_orientation.swapsSides ? m_sourceWidth : m_sourceHeight; }
    int outputComponents() const { return m_outChannels; }

    const uint8_t *row(int y) override;

private:
    template <typename Sample> void convert(const uint8_t *source, ptrdiff_t step);

    const uint8_t *m_plane;
    int m_stride;
    int m_channels;
    int m_bits;
    bool m_premultiplied;
    bool m_greyFromRgba;
    bool m_keepAlpha;
    Orientation m_orientation;
    ptrdiff_t m_pixelBytes = 0;
    int m_sourceWidth = 0, m_sourceHeight = 0, m_outWidth = 0, m_outChannels = 3;
    bool m_direct = false;
    std::vector<uint8_t> m_buffer;
};

// One channel of a decoded image: where its samples lie and how far apart two pixels are.
struct SampleChannel
{
    const uint8_t *plane = nullptr;
    ptrdiff_t stride = 0;
    ptrdiff_t pixelBytes = 0;
};

// Upright rows in PNG's layout from libheif's planes, nothing lost: EXIF orientation
// applied, samples of more than 8 bits widened to 16 (big-endian), premultiplied alpha
// made straight as PNG wants it. The alpha channel, if any, is the last one.
class PngRows
{
public:
    PngRows(std::vector<SampleChannel> channels, bool hasAlpha, int sourceWidth, int sourceHeight, int bits,
            bool premultiplied, int exifOrientation);

    int width() const { return m_orientation.swapsSides ? m_sourceHeight : m_sourceWidth; }
    int height() const { return m_orientation.swapsSides ? m_sourceWidth : m_sourceHeight; }
    int channels() const { return int(m_channels.size()); }
    int bitDepth() const { return m_bits > 8 ? 16 : 8; }

    void fill(int y, uint8_t *out) const;

private:
    std::vector<SampleChannel> m_channels;
    bool m_hasAlpha;
    int m_sourceWidth, m_sourceHeight, m_bits;
    bool m_premultiplied;
    Orientation m_orientation;
    bool m_copyRows = false;
};

// RGB rows of a full-range BT.601 4:2:0 picture, each chroma sample covering its 2 x 2
// luma samples.
void FillRgbRowFrom420(const Ycc420Picture &picture, int y, uint8_t *out);

// Whether every pixel of an interleaved RGBA plane has equal red, green and blue samples.
bool ColoursAreEqual(const uint8_t *plane, int stride, int width, int height, int sampleBytes);

} // namespace corvex
