#include "corvex/AvcodecModule.h"

#include <atomic>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace corvex {

namespace {

std::atomic<const AvcodecModule *> s_module{nullptr};

// The module lies beside this library, wherever the program was installed.
std::string ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&LoadAvcodecModule), &info) == 0 || info.dli_fname == nullptr)
        return "libcorvex-avcodec.so";
    const std::string self = info.dli_fname;
    const size_t slash = self.find_last_of('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "libcorvex-avcodec.so";
}

} // namespace

const AvcodecModule *LoadAvcodecModule()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: libavcodec keeps threads and state for the life of the process.
        void *handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = const AvcodecModule *(*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, "corvex_avcodec_module"));
        if (entry != nullptr)
            s_module = entry();
    });
    return s_module;
}

const AvcodecModule *LoadedAvcodecModule()
{
    return s_module;
}

} // namespace corvex
