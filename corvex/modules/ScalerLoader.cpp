/*
 * Opens the scaler module on the first call only; each call then returns that table, or null if
 * opening failed, with no second attempt.
 */
#include "corvex/modules/ModuleLoading.h"
#include "corvex/modules/ScalerModule.h"

#include <mutex>

namespace corvex {

const ScalerModule *LoadScalerModule()
{
    static const ScalerModule *module = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        module = static_cast<const ScalerModule *>(OpenModule("libcorvex-scaler.so", "corvex_scaler_module"));
    });
    return module;
}

} // namespace corvex
