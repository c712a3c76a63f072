#include "convert/PhotoGlance.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"

#include <QColorSpace>
#include <QTemporaryDir>

#include <cerrno>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

// Viewing needs only a good likeness; the library's JPEG at this quality is one.
constexpr int kViewingQuality = 92;

// The photo's own thumbnail item as a JPEG, when it has one of at least side pixels: a
// fraction of the photo's decoding time. Empty otherwise.
QByteArray ThumbnailItem(uint32_t decoder, const QByteArray &photo, int side)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    const int32_t result = corvexlib_thumbnailToMemory(decoder, photo.constData(), side, side, 85, &data, &size);
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    if ((result & 0xFF) == 0 || size == 0 || size > size_t(std::numeric_limits<int>::max()))
        return {};
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void MakeSrgb(QImage *picture)
{
    const QColorSpace space = picture->colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        picture->convertToColorSpace(QColorSpace::SRgb);
}

} // namespace

QString CameraText(const QString &make, const QString &model)
{
    if (make.isEmpty() || model.startsWith(make, Qt::CaseInsensitive))
        return model;
    return model.isEmpty() ? make : make + QLatin1Char(' ') + model;
}

PhotoOutcome PhotoThumbnail(uint32_t decoder, const QByteArray &photo, int side, QImage *picture)
{
    // The library takes pictures named like photos (JPEG, PNG) too, and says why a file it
    // cannot take failed.
    QByteArray jpeg = ThumbnailItem(decoder, photo, side);
    if (jpeg.isEmpty()) {
        ConvertSettings small;
        small.quality = 85;
        small.keepExif = false;
        small.keepHdr = false;
        small.maxSide = side;
        if (const PhotoOutcome outcome = DecoderJpeg(decoder, photo, small, &jpeg); !outcome.Converted())
            return outcome;
    }
    QImage read;
    if (!read.loadFromData(jpeg, "JPEG"))
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    if (read.width() > side || read.height() > side)
        read = read.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    MakeSrgb(&read);
    *picture = std::move(read);
    return {};
}

PhotoOutcome PhotoForViewing(uint32_t decoder, const QByteArray &photo, QImage *picture, PhotoDetails *details)
{
    QByteArray jpeg;
    ConvertSettings viewing;
    viewing.quality = kViewingQuality;
    viewing.keepExif = false;
    viewing.keepHdr = false; // shown on screen by Qt, which reads the base picture only
    if (const PhotoOutcome outcome = DecoderJpeg(decoder, photo, viewing, &jpeg); !outcome.Converted())
        return outcome;
    QImage read;
    if (!read.loadFromData(jpeg, "JPEG"))
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    corvex_photo_details exif;
    *details = {};
    if (corvexlib_photoDetails(decoder, photo.constData(), &exif) == 1) {
        details->taken = QString::fromLatin1(exif.taken);
        details->camera =
            CameraText(QString::fromLatin1(exif.make).trimmed(), QString::fromLatin1(exif.model).trimmed());
    }
    MakeSrgb(&read);
    *picture = std::move(read);
    return {};
}

PhotoOutcome OutputSize(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, qint64 *bytes)
{
    // A size limit is met only by the writer of files, which searches for the quality.
    if (settings.format == OutputFormat::Jpeg && settings.maxBytes <= 0) {
        QByteArray jpeg;
        const PhotoOutcome outcome = DecoderJpeg(decoder, photo, settings, &jpeg);
        *bytes = jpeg.size();
        return outcome;
    }
    const QTemporaryDir folder;
    if (!folder.isValid())
        return PhotoOutcome::WriteFailed(errno);
    ConvertSettings one = settings;
    one.keepFolderTree = false;
    if (one.format == OutputFormat::OnePdf)
        one.format = OutputFormat::PdfEach;
    const QByteArray output = PathBytes(folder.filePath(QStringLiteral("estimate")));
    const PhotoOutcome outcome = ConvertPhoto(decoder, photo, output, one);
    struct stat status = {};
    *bytes = outcome.Converted() && ::stat(output.constData(), &status) == 0 ? qint64(status.st_size) : 0;
    return outcome;
}
