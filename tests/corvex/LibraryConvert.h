#pragma once

#include "corvex/api/corvex.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// One conversion through the library's request: the photo to a file in that format, the
// request's other fields at their defaults until adjust sets those the test is about. The
// library's result.
template <typename Adjust>
int32_t ConvertAdjusted(uint32_t handle, const QString &photo, const QString &output, int32_t format, Adjust adjust)
{
    const QByteArray input = QFile::encodeName(photo);
    const QByteArray target = QFile::encodeName(output);
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = input.constData();
    request.outputPath = target.constData();
    request.format = format;
    adjust(request);
    return corvexlib_convert(handle, &request);
}

// The same at the quality and longest side given, EXIF kept or not.
inline int32_t ConvertToFile(uint32_t handle, const QString &photo, const QString &output, int32_t format, int quality,
                             int maxSide = 0, bool keepExif = true)
{
    return ConvertAdjusted(handle, photo, output, format, [&](corvex_request &request) {
        request.quality = quality;
        request.maxSide = maxSide;
        request.keepExif = keepExif ? 1 : 0;
    });
}
