#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

// When the photo was taken, by its EXIF (DateTimeOriginal, else the IFD0 date), read
// from the photo's boxes alone: no pixels are decoded. Invalid when the photo has no
// such date or cannot be read.
QDateTime DateTaken(const QString &path);

// The same from the TIFF data of an EXIF block.
QDateTime ExifDateTaken(const uint8_t *tiff, size_t size);
