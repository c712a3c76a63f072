/*
 * Opens the dav1d shared library once and fills a table of its entry points, handing the table out
 * only when every symbol resolved.
 */
#include "corvex/modules/Dav1dLoader.h"

#include <dav1d/version.h>

#include <mutex>
#include <string>
#include <type_traits>

#include <dlfcn.h>

namespace corvex {

const Dav1dLibrary *LoadDav1d()
{
    static Dav1dLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // The major version of the headers built against names the one shared object
        // whose interface they describe. Never closed: libheif, when loaded, links it too.
        const std::string name = "libdav1d.so." + std::to_string(DAV1D_API_VERSION_MAJOR);
        // RTLD_NOW binds every symbol when the library opens, so unresolved dependencies make
        // dlopen fail here rather than at a later call.
        void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        bool complete = true;
        // Each lookup stores the pointer even when it is null; complete turns false at the first
        // missing symbol and stays false.
        const auto resolve = [&](auto &function, const char *symbol) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, symbol));
            complete = complete && function != nullptr;
        };
        resolve(library.defaultSettings, "dav1d_default_settings");
        resolve(library.open, "dav1d_open");
        resolve(library.close, "dav1d_close");
        resolve(library.flush, "dav1d_flush");
        resolve(library.sendData, "dav1d_send_data");
        resolve(library.getPicture, "dav1d_get_picture");
        resolve(library.pictureUnref, "dav1d_picture_unref");
        resolve(library.dataCreate, "dav1d_data_create");
        resolve(library.dataUnref, "dav1d_data_unref");
        loaded = complete;
    });
    // A failed open or a partial table leaves loaded false, so this call and every later one
    // return null without trying again.
    return loaded ? &library : nullptr;
}

} // namespace corvex
