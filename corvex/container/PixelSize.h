#pragma once

// A picture scaled down to a longest side: its size, and the EXIF block's record of it.
// Shared by the library and the program (corvex_exif).
#include <cstdint>
#include <vector>

namespace corvex {

struct PixelSize
{
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize &) const = default;
};

// The size with its longer side at most maxSide: the same size when it is no larger (or
// maxSide is 0), else scaled down to maxSide on its longer side, the other side rounded, at
// least 1.
PixelSize FitLongestSide(PixelSize size, int maxSide);

// Sets the Exif directory's PixelXDimension and PixelYDimension (tags 0xA002, 0xA003) of an
// EXIF block (TIFF data) to the size of the picture it now goes with. A block without
// those tags, or one that cannot be read, is left as it is.
void SetExifPixelSize(std::vector<uint8_t> &tiff, PixelSize size);

// For a photo turned upright by a quarter turn: when the EXIF block records the picture's
// size with its sides swapped, records the upright size. Any other record is left as it is.
void SetTurnedExifPixelSize(std::vector<uint8_t> &tiff, PixelSize picture);

} // namespace corvex
