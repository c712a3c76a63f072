/*
 * Asks the decoder library for a photo's details and reads its EXIF taken text as a date and time.
 */
#include "batch/DateTaken.h"

#include "convert/FileNames.h"
#include "corvex/api/corvex.h"

QDateTime DateTaken(uint32_t decoder, const QString &path)
{
    corvex_photo_details details;
    if (corvexlib_photoDetails(decoder, PathBytes(path).constData(), &details) != 1)
        return {};
    // The EXIF text separates the date's parts with colons; text in any other form gives an
    // invalid date.
    return QDateTime::fromString(QString::fromLatin1(details.taken), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}
