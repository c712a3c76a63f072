#pragma once

#include <string>

namespace corvex {

// The path of a module of the library's (one of its shared objects opened at run time),
// which lies beside the library wherever the program was installed.
std::string ModuleBesideLibrary(const char *fileName);

// Opens the module and calls its one exported function, which gives its table of
// functions; null when either fails. The module is never closed: the libraries it brings
// keep threads and state for the life of the process.
const void *OpenModule(const char *fileName, const char *entryName);

} // namespace corvex
