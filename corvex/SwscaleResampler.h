#pragma once

// The plane resampler built on swscale, in the scaler module only: the library reaches it
// through ScalerModule.h.
#include "corvex/PlaneResampler.h"

#include <memory>

namespace corvex {

// Null when swscale cannot scale between these sizes.
std::unique_ptr<PlaneResampler> NewSwscaleResampler(int sourceWidth, int sourceHeight, int targetWidth,
                                                    int targetHeight);

} // namespace corvex
