#pragma once

// A JPEG job's picture scaled down to a longest side on its way to the encoder, so that
// no full-size JPEG is made only to be decoded and scaled again. YCbCr planes (the direct
// decoder's, or libheif's 4:2:0) are resampled plane by plane, band by band as the encoder
// asks for rows and the decoder completes them, each keeping its chroma subsampling; RGB
// or grey rows channel by channel.
#include "corvex/encode/JpegWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvex {

class ScaledPlanes;
class ScaledRows;

class JpegDownscale
{
public:
    JpegDownscale();
    ~JpegDownscale();
    JpegDownscale(const JpegDownscale &) = delete;
    JpegDownscale &operator=(const JpegDownscale &) = delete;

    // Sets the job up to encode its picture at most maxSide pixels on its longer side; a
    // picture that fits (or maxSide 0) is left as it is. A preview is scaled by area average
    // (AreaResampler.h), any other picture by the scaler module. This object must outlive the
    // encoding. False when the picture cannot be scaled (the scaler module cannot be loaded); the job is of no use
    // then.
    bool apply(JpegJob &job, int maxSide, bool preview = false);

private:
    std::unique_ptr<ScaledPlanes> m_planes;
    std::unique_ptr<ScaledRows> m_rows;
};

} // namespace corvex
