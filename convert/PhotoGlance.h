#pragma once

#include "convert/ConvertSettings.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// Quick looks at a photo before it is converted, made through the same routes as its
// conversion so what they show is what the conversion gives. Like ConvertPhoto they read
// nothing shared and may run on any thread.

// The photo upright, scaled down to at most side pixels on its longer side, its colours
// made sRGB for the screen.
PhotoOutcome PhotoThumbnail(uint32_t decoder, const QByteArray &photo, int side, QImage *picture);

// The photo upright and whole, with its EXIF block read for the details below (pixel size
// from the picture itself).
struct PhotoDetails
{
    QString taken; // DateTimeOriginal as written, "2021:02:03 04:05:06"; empty when none
    QString camera; // Make and Model, the make left out where the model repeats it
};
PhotoOutcome PhotoForViewing(uint32_t decoder, const QByteArray &photo, QImage *picture, PhotoDetails *details);

// The camera as shown: make and model, the make left out where the model repeats it.
QString CameraText(const QString &make, const QString &model);

// The bytes the photo's output would take at these settings, found by converting it: a
// JPEG in memory, other formats into a temporary file that is then removed.
PhotoOutcome OutputSize(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, qint64 *bytes);
