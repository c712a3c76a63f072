/*
 * Opens the libavcodec module once, under a once flag, and keeps its table in an atomic so
 * LoadedAvcodecModule can read it from any thread without loading it.
 */
#include "corvex/modules/AvcodecModule.h"
#include "corvex/modules/ModuleLoading.h"

#include <atomic>
#include <mutex>

namespace corvex {

namespace {

std::atomic<const AvcodecModule *> s_module{nullptr};

} // namespace

const AvcodecModule *LoadAvcodecModule()
{
    static std::once_flag once;
    std::call_once(once, [] {
        s_module = static_cast<const AvcodecModule *>(OpenModule("libcorvex-avcodec.so", "corvex_avcodec_module"));
    });
    return s_module;
}

const AvcodecModule *LoadedAvcodecModule()
{
    return s_module;
}

} // namespace corvex
