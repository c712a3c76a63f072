#pragma once

// A PNG job's picture scaled down to a longest side on its way to the encoder, so that no
// full-size PNG is written only to be read back and scaled. The source rows are taken once
// from the top, band by band, and every channel (alpha too) is resampled on its own at the
// job's depth; the scaled picture is small and held whole, so the encoder may ask for its
// rows in any order from several threads.
#include "corvex/encode/PngWriter.h"

#include <cstdint>
#include <vector>

namespace corvex {

class PngDownscale
{
public:
    // Sets the job up to encode its picture at most maxSide pixels on its longer side; a
    // picture that fits (or maxSide 0) is left as it is. This object must outlive the
    // encoding. False when the picture cannot be scaled (the scaler module cannot be
    // loaded, memory, or the source gave out); the job is of no use then.
    bool apply(PngJob &job, int maxSide);

private:
    std::vector<uint8_t> m_rows; // the scaled picture in PNG's byte order
    size_t m_rowBytes = 0;
};

} // namespace corvex
