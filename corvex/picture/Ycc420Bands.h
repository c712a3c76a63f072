#pragma once

#include "corvex/encode/JpegWriter.h"

#include <cstdint>
#include <functional>

namespace corvex {

// Hands a job's YCbCr planes on as 4:2:0 rows, band by band as the decoder makes them ready:
// each luma row of a band, then its chroma rows, 4:2:2 rows averaged in pairs (a last odd
// row stands alone). For writers whose encoders take 4:2:0 planes. False when the decoder
// could not deliver a band.
bool Ycc420Rows(const JpegJob &job, const std::function<void(int y, const uint8_t *luma)> &lumaRow,
                const std::function<void(int chromaY, const uint8_t *blue, const uint8_t *red)> &chromaRow);

} // namespace corvex
