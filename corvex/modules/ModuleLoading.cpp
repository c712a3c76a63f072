/*
 * Finds a module's file beside the shared object holding this code, opens it, and returns whatever
 * its entry function gives.
 */
#include "corvex/modules/ModuleLoading.h"

#include <dlfcn.h>

namespace corvex {

std::string ModuleBesideLibrary(const char *fileName)
{
    Dl_info info{};
    // dladdr on a function of this library names the object that contains it; if that fails, the
    // bare name is left for dlopen's own search.
    if (dladdr(reinterpret_cast<void *>(&ModuleBesideLibrary), &info) == 0 || info.dli_fname == nullptr)
        return fileName;
    const std::string self = info.dli_fname;
    const size_t slash = self.find_last_of('/');
    // Example: /usr/lib/libcorvex.so and libcorvex-scaler.so give /usr/lib/libcorvex-scaler.so.
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + fileName;
}

const void *OpenModule(const char *fileName, const char *entryName)
{
    void *handle = dlopen(ModuleBesideLibrary(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    using Entry = const void *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
    // A missing entry symbol gives null, though the opened handle stays open.
    return entry != nullptr ? entry() : nullptr;
}

} // namespace corvex
