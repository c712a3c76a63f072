/*
 * Passes a job's decoded YCbCr planes to 4:2:0 row callbacks in bands of kBandRows rows, checking
 * rawRowsReady, when it is set, before reading each band. 4:2:2 chroma, which has one row per luma
 * row, is halved vertically by averaging row pairs into a reused buffer; other chroma rows point
 * straight into the planes.
 */
#include "corvex/picture/Ycc420Bands.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvex {

namespace {

// Rows asked of a picture still being decoded at a time (even: whole 4:2:0 chroma rows).
constexpr int kBandRows = 64;

} // namespace

bool Ycc420Rows(const JpegJob &job, const std::function<void(int y, const uint8_t *luma)> &lumaRow,
                const std::function<void(int chromaY, const uint8_t *blue, const uint8_t *red)> &chromaRow)
{
    const Ycc420Planes &p = *job.rawPlanes;
    const int chromaWidth = (job.width + 1) / 2;
    // Blue half then red half, reused for every chroma row, so the pointers handed to chromaRow
    // hold only during that call.
    std::vector<uint8_t> averaged(p.chroma422 ? 2 * size_t(chromaWidth) : 0);
    for (int top = 0; top < job.height; top += kBandRows) {
        const int bottom = std::min(top + kBandRows, job.height);
        if (job.rawRowsReady && !job.rawRowsReady(bottom))
            return false;
        for (int y = top; y < bottom; ++y)
            lumaRow(y, p.luma + ptrdiff_t(y) * p.lumaStride);
        // top is even, so top / 2 starts the band's chroma exactly, and rounding bottom up covers
        // a last odd luma row: height 65 gives chroma row 32 alone in the second band.
        for (int cy = top / 2; cy < (bottom + 1) / 2; ++cy) {
            if (!p.chroma422) {
                chromaRow(cy, p.blueDiff + ptrdiff_t(cy) * p.blueStride, p.redDiff + ptrdiff_t(cy) * p.redStride);
                continue;
            }
            const int first = 2 * cy;
            const int second = std::min(first + 1, job.height - 1);
            const uint8_t *b0 = p.blueDiff + ptrdiff_t(first) * p.blueStride;
            const uint8_t *b1 = p.blueDiff + ptrdiff_t(second) * p.blueStride;
            const uint8_t *r0 = p.redDiff + ptrdiff_t(first) * p.redStride;
            const uint8_t *r1 = p.redDiff + ptrdiff_t(second) * p.redStride;
            uint8_t *blue = averaged.data();
            uint8_t *red = blue + chromaWidth;
            for (int x = 0; x < chromaWidth; ++x) {
                // Rounds half up: 100 and 101 give 101.
                blue[x] = uint8_t((b0[x] + b1[x] + 1) >> 1);
                red[x] = uint8_t((r0[x] + r1[x] + 1) >> 1);
            }
            chromaRow(cy, blue, red);
        }
    }
    return true;
}

} // namespace corvex
