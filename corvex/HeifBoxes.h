#pragma once

#include <cstdio>

namespace corvex {

// Facts about a HEIF file that libheif 1.15 does not expose, read from its 'meta' box.
struct HeifLayout
{
    // The meta box was found and its item properties could be read.
    bool parsed = false;
    // The primary item carries an 'irot' or 'imir' property: libheif turns the pixels
    // itself, and the EXIF Orientation tag must then be ignored.
    bool primaryHasTransform = false;
    // Every HEVC configuration in the file declares 4:2:0 chroma (none is 4:0:0, 4:2:2 or
    // 4:4:4), so the decoded image keeps libheif's 4:2:0 planes.
    bool allHevc420 = false;
    // Every HEVC configuration declares 4:0:0: a grey photo.
    bool allHevcMonochrome = false;
};

// Reads only the top-level box headers and the meta box of the open file.
HeifLayout ReadHeifLayout(std::FILE *file);

} // namespace corvex
