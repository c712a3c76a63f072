#include "convert/PhotoGlance.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

// Viewing needs only a good likeness; the library's JPEG at this quality is one.
constexpr int kViewingQuality = 92;

// The TIFF data of a JPEG's EXIF segment; empty when it has none.
QByteArray JpegExif(const QByteArray &jpeg)
{
    static const QByteArray header("Exif\0\0", 6);
    if (!jpeg.startsWith("\xFF\xD8"))
        return {};
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        if (marker == 0xE1 && jpeg.mid(at + 4, header.size()) == header)
            return jpeg.mid(at + 4 + header.size(), length - 2 - header.size());
        at += 2 + length;
    }
    return {};
}

// Reads IFDs of a TIFF block in its own byte order, every offset checked against its end.
class TiffReader
{
public:
    explicit TiffReader(const QByteArray &tiff) : m_tiff(tiff)
    {
        if (tiff.startsWith("II*\0"))
            m_little = true;
        else if (!tiff.startsWith(QByteArray("MM\0*", 4)))
            return;
        m_valid = true;
    }

    bool Valid() const { return m_valid; }
    quint32 FirstIfd() const { return Long(4); }

    // The ASCII value of a tag in the IFD at that offset; empty when it is not there.
    QString Text(quint32 ifd, quint16 tag) const
    {
        const qint64 entry = Entry(ifd, tag);
        if (entry < 0 || Short(entry + 2) != 2)
            return {};
        const quint32 count = Long(entry + 4);
        const qint64 at = count <= 4 ? entry + 8 : qint64(Long(entry + 8));
        if (count == 0 || at + count > m_tiff.size())
            return {};
        QByteArray value = m_tiff.mid(at, count);
        const qsizetype end = value.indexOf('\0');
        if (end >= 0)
            value.truncate(end);
        return QString::fromUtf8(value).trimmed();
    }

    // The LONG value of a tag (an offset to a sub-IFD); 0 when it is not there.
    quint32 Offset(quint32 ifd, quint16 tag) const
    {
        const qint64 entry = Entry(ifd, tag);
        return entry < 0 || Short(entry + 2) != 4 ? 0 : Long(entry + 8);
    }

private:
    qint64 Entry(quint32 ifd, quint16 tag) const
    {
        if (!m_valid || ifd < 8 || qint64(ifd) + 2 > m_tiff.size())
            return -1;
        const quint16 count = Short(ifd);
        for (quint16 index = 0; index < count; ++index) {
            const qint64 entry = qint64(ifd) + 2 + 12 * qint64(index);
            if (entry + 12 > m_tiff.size())
                return -1;
            if (Short(entry) == tag)
                return entry;
        }
        return -1;
    }
    quint16 Short(qint64 at) const
    {
        if (at < 0 || at + 2 > m_tiff.size())
            return 0;
        const char *bytes = m_tiff.constData() + at;
        return m_little ? qFromLittleEndian<quint16>(bytes) : qFromBigEndian<quint16>(bytes);
    }
    quint32 Long(qint64 at) const
    {
        if (at < 0 || at + 4 > m_tiff.size())
            return 0;
        const char *bytes = m_tiff.constData() + at;
        return m_little ? qFromLittleEndian<quint32>(bytes) : qFromBigEndian<quint32>(bytes);
    }

    const QByteArray &m_tiff;
    bool m_little = false;
    bool m_valid = false;
};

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

PhotoDetails DetailsOfExif(const QByteArray &tiff)
{
    const TiffReader reader(tiff);
    PhotoDetails details;
    if (!reader.Valid())
        return details;
    const quint32 ifd0 = reader.FirstIfd();
    const QString make = reader.Text(ifd0, 0x010F);
    const QString model = reader.Text(ifd0, 0x0110);
    details.camera = make.isEmpty() || model.startsWith(make, Qt::CaseInsensitive)
                         ? model
                         : (model.isEmpty() ? make : make + QLatin1Char(' ') + model);
    if (const quint32 exifIfd = reader.Offset(ifd0, 0x8769))
        details.taken = reader.Text(exifIfd, 0x9003);
    if (details.taken.isEmpty())
        details.taken = reader.Text(ifd0, 0x0132);
    return details;
}

PhotoOutcome PhotoThumbnail(uint32_t decoder, const QByteArray &photo, int side, QImage *picture)
{
    // A picture Qt reads (a JPEG named like a photo) is its own; the rest is the library's.
    // The library says why a file it cannot take failed; Qt's readers would not.
    std::unique_ptr<QImage> read = ReadPictureFile(PathText(photo));
    if (!read || read->isNull()) {
        read = std::make_unique<QImage>();
        QByteArray jpeg = ThumbnailItem(decoder, photo, side);
        if (jpeg.isEmpty()) {
            if (const PhotoOutcome outcome = DecoderJpeg(decoder, photo, 85, false, &jpeg, side); !outcome.Converted())
                return outcome;
        }
        if (!read->loadFromData(jpeg, "JPEG"))
            return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    }
    if (read->width() > side || read->height() > side)
        *read = read->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    MakeSrgb(read.get());
    *picture = std::move(*read);
    return {};
}

PhotoOutcome PhotoForViewing(uint32_t decoder, const QByteArray &photo, QImage *picture, PhotoDetails *details)
{
    std::unique_ptr<QImage> read = ReadPictureFile(PathText(photo));
    QByteArray jpeg;
    if (!read || read->isNull()) {
        read = std::make_unique<QImage>();
        if (const PhotoOutcome outcome = DecoderJpeg(decoder, photo, kViewingQuality, true, &jpeg);
            !outcome.Converted())
            return outcome;
        if (!read->loadFromData(jpeg, "JPEG"))
            return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    } else {
        QFile file(PathText(photo));
        if (file.open(QIODevice::ReadOnly))
            jpeg = file.read(256 * 1024); // the EXIF segment is near the start
    }
    *details = DetailsOfExif(JpegExif(jpeg));
    MakeSrgb(read.get());
    *picture = std::move(*read);
    return {};
}

PhotoOutcome OutputSize(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, qint64 *bytes)
{
    const std::unique_ptr<QImage> read = ReadPictureFile(PathText(photo));
    if (settings.format == OutputFormat::Jpeg && (!read || read->isNull())) {
        QByteArray jpeg;
        const PhotoOutcome outcome =
            DecoderJpeg(decoder, photo, settings.quality, settings.keepExif, &jpeg, settings.maxSide);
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
