#pragma once

// The JPEG job's picture encoded as a lossy AVIF with libheif's AV1 encoder, the colour
// profile and the EXIF block kept, upright (no rotation property). YCbCr planes (full-range
// BT.601) go into the encoder's 4:2:0 planes as they are; rows are handed to libheif as RGB
// or RGBA (alpha kept, as an alpha image), grey rows as luma with neutral chroma.
#include "corvex/encode/JpegWriter.h"

#include <cstdint>
#include <vector>

namespace corvex {

// The whole AVIF file, or empty when libheif or its AV1 encoder is missing or the picture
// could not be had or encoded.
std::vector<uint8_t> EncodeAvif(const JpegJob &job);

// An HDR picture kept as it is: interleaved RGB samples of 10 or 12 bits (in 16-bit words),
// coded as 12-bit YCbCr 4:2:0 with the photo's own colour description (its PQ or HLG
// transfer and primaries, a BT.2020 matrix, full range), no ICC profile. 12 bits rather
// than the photo's 10: libheif 1.15 gives aom a 10-bit 4:2:0 picture under a profile that
// aom aborts on.
struct DeepAvifJob
{
    int width = 0;
    int height = 0;
    int bits = 10; // of the samples given
    const uint8_t *rgb = nullptr; // 16-bit samples in the host's order, as libheif gives them
    int stride = 0; // bytes per row
    int quality = 90;
    int primaries = 9;
    int transfer = 16;
    const std::vector<uint8_t> *exifTiff = nullptr;
};
std::vector<uint8_t> EncodeDeepAvif(const DeepAvifJob &job);

} // namespace corvex
