#pragma once

// The JPEG job's picture encoded as a lossy WebP, with the EXIF block and the colour
// profile in their chunks. YCbCr planes (full-range BT.601) go into libwebp's own
// limited-range 4:2:0 planes without a trip through RGB; rows are imported as RGB, RGBA
// (components 4: alpha kept) or grey.
#include "corvex/encode/JpegWriter.h"

#include <cstdint>
#include <vector>

namespace corvex {

// The whole WebP file, or empty when the picture could not be had or encoded.
std::vector<uint8_t> EncodeWebp(const JpegJob &job);

} // namespace corvex
