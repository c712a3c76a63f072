#pragma once

#include <memory>

namespace corvex {

class PlaneResampler;

// swscale's resampler, built as a module of its own (libcorvex-scaler.so beside
// libcorvex.so) and loaded only for photos scaled to a longest side: swscale and libavutil
// bring about 20 shared objects, where the libavcodec module brings a hundred (some 20 ms
// to load), and AVIF or small photos have no other use for that one. The function is that
// of SwscaleResampler.h.
struct ScalerModule
{
    std::unique_ptr<PlaneResampler> (*newPlaneResampler)(int sourceWidth, int sourceHeight, int targetWidth,
                                                         int targetHeight, int bitsPerSample);
};

// Loads the module the first time; null when it cannot be loaded. Thread-safe.
const ScalerModule *LoadScalerModule();

} // namespace corvex

// The module's one exported function.
extern "C" const corvex::ScalerModule *corvex_scaler_module();
