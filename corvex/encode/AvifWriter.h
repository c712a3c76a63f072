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

} // namespace corvex
