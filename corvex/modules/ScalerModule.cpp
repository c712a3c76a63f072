/*
 * Exports the scaler module's entry function: a static table holding the swscale resampler's
 * constructor.
 */
#include "corvex/modules/ScalerModule.h"

#include "corvex/picture/SwscaleResampler.h"

extern "C" __attribute__((visibility("default"))) const corvex::ScalerModule *corvex_scaler_module()
{
    static const corvex::ScalerModule module{&corvex::NewSwscaleResampler};
    return &module;
}
