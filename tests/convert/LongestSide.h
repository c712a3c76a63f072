#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <vector>

// A picture of this size with its longer side at most maxSide: the same size when it is
// no larger (or maxSide is 0), else scaled down to maxSide on its longer side, the other
// side rounded, at least 1.
QSize FitLongestSide(QSize size, int maxSide);

// Sets the Exif directory's PixelXDimension and PixelYDimension (tags 0xA002, 0xA003) of an
// EXIF block (TIFF data) to the size of the picture it now goes with. A block without
// those tags, or one that cannot be read, is left as it is.
void SetExifPixelSize(std::vector<uint8_t> &tiff, QSize size);
