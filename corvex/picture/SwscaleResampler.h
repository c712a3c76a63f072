#pragma once

// The plane resampler built on swscale, in the scaler module: the library reaches it
// through ScalerModule.h. The conversion core compiles it in for the pictures it scales.
#include "corvex/picture/PlaneResampler.h"

#include <memory>

namespace corvex {

// Samples of 8 bits, or of 16 in the machine's byte order. Null when swscale cannot scale
// between these sizes.
std::unique_ptr<PlaneResampler> NewSwscaleResampler(int sourceWidth, int sourceHeight, int targetWidth,
                                                    int targetHeight, int bitsPerSample);

} // namespace corvex
