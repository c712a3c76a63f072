#pragma once

// A stdio file closed by its owner.
#include <cstdio>
#include <memory>

namespace corvex {

struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

} // namespace corvex
