#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

// A picture of this size with its longer side at most maxSide: the same size when it is
// no larger (or maxSide is 0), else scaled down to maxSide on its longer side, the other
// side rounded, at least 1.
QSize FitLongestSide(QSize size, int maxSide);

// The longer side of the photo's primary image as its container declares it (before any
// crop), read from the file's boxes without decoding; nothing when the file cannot be read
// or declares no size. Turning the photo upright never changes its longer side.
std::optional<int> DeclaredLongerSide(const QByteArray &photo);

// Sets the Exif directory's PixelXDimension and PixelYDimension (tags 0xA002, 0xA003) of an
// EXIF block (TIFF data) to the size of the picture it now goes with. A block without
// those tags, or one that cannot be read, is left as it is.
void SetExifPixelSize(std::vector<uint8_t> &tiff, QSize size);
