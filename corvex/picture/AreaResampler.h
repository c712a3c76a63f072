#pragma once

// A plane resampler inside the library itself, for pictures to look at: each target sample
// is the mean of the source area it covers (partly covered samples weighed by their share).
// Coarser than swscale's Lanczos filter on fine detail, but a thumbnail made this way needs
// neither swscale nor libavutil, whose loading takes longer than scaling a small picture.
#include "corvex/picture/PlaneResampler.h"

#include <memory>

namespace corvex {

// Samples of 8 bits, or of 16 in the machine's byte order. Shrinks only: null when the
// target is larger than the source on either side, or a size is not positive.
std::unique_ptr<PlaneResampler> NewAreaResampler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                                                 int bitsPerSample);

} // namespace corvex
