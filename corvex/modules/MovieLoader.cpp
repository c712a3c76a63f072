/*
 * Opens the movie module once under a once flag; every later call returns that same table, or
 * null, without trying again.
 */
#include "corvex/modules/ModuleLoading.h"
#include "corvex/modules/MovieModule.h"

#include <mutex>

namespace corvex {

const MovieModule *LoadMovieModule()
{
    static std::once_flag once;
    static const MovieModule *module = nullptr;
    std::call_once(once, [] {
        module = static_cast<const MovieModule *>(OpenModule("libcorvex-movie.so", "corvex_movie_module"));
    });
    return module;
}

} // namespace corvex
