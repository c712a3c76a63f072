#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace corvex {

// Hands the encoder one output row at a time, top to bottom.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // Samples of output row y: width x components bytes, valid until the next call; null
    // stops the encoding (nothing is finished then).
    virtual const uint8_t *row(int y) = 0;
};

// Y, Cb and Cr planes of a 4:2:0 image (4:2:2 when chroma422: chroma rows as many as luma
// rows) whose samples go into the JPEG as they are. chroma444 (chroma as large as luma) is
// for the JPEG encoder alone, at the picture's own size (TakesPlanes444).
struct Ycc420Planes
{
    const uint8_t *luma, *blueDiff, *redDiff;
    int lumaStride, blueStride, redStride;
    bool chroma422 = false;
    bool chroma444 = false;
};

// The JFIF header's pixel density: unit 1 dots per inch, 2 per centimetre, 0 an aspect ratio.
struct JpegDensity
{
    int unit = 0;
    int horizontal = 0; // 0: libjpeg's own (1:1, no unit)
    int vertical = 0;
};

struct JpegJob
{
    int width = 0;
    int height = 0;
    int components = 3; // 1 grey or 3 RGB (ignored for raw planes, which are YCbCr)
    int quality = 90;
    bool chroma420 = true;
    const Ycc420Planes *rawPlanes = nullptr; // when set, rows is not used
    // For raw planes still being filled: waits until the top rows given are in place;
    // false stops the encoding (nothing is finished then).
    std::function<bool(int rows)> rawRowsReady;
    RowSource *rows = nullptr;
    const std::vector<uint8_t> *iccProfile = nullptr;
    const std::vector<uint8_t> *exifTiff = nullptr; // TIFF data for APP1, or null
    JpegDensity density; // a picture's own, kept in the JPEG of it
};

// Encodes into the open file. libjpeg errors come back as false, never as exit().
bool EncodeJpeg(const JpegJob &job, std::FILE *file);

} // namespace corvex
