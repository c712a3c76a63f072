#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// When the photo was taken, by its EXIF (DateTimeOriginal, else the IFD0 date), read by the
// decoder library from the photo's boxes alone: no pixels are decoded. Invalid when the
// photo has no such date or cannot be read.
QDateTime DateTaken(uint32_t decoder, const QString &path);
