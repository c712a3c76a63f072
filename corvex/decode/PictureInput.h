#pragma once

// JPEG and PNG files given as photos (a picture named like one): decoded here, stood upright
// by their EXIF Orientation, and written by the same writers as the photos, with their
// colour profile and EXIF block.
#include "corvex/api/Outcome.h"
#include "corvex/encode/WriteOutput.h"

#include <cstdio>

namespace corvex {

enum class PictureKind { none, jpeg, png };

// What the file's first bytes say it is; none for anything else (a HEIF photo among them).
// The file's position is left where it was.
PictureKind PictureKindOf(std::FILE *file);

// The picture as a JPEG or WebP (the destination's format) of the given quality.
Outcome ConvertPicture(std::FILE *file, PictureKind kind, const Destination &destination, int quality, bool keepExif);

// The picture as a lossless PNG: alpha kept, 16 bits per sample when it has them.
Outcome ConvertPictureToPng(std::FILE *file, PictureKind kind, const Destination &destination, bool keepExif);

} // namespace corvex
