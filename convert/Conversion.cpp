#include "app/Option.h"
#include "app/OutputFile.h"

#include "convert/FileTime.h"
#include "convert/IntermediateJpeg.h"
#include "convert/PhotoConversion.h"
#include "corvex/corvex.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <limits>

namespace {

constexpr int kPictureAllocationLimitMB = 1024;

// HEIF-family files (HEIC, AVIF) begin with an ISO base media 'ftyp' box. They always go to
// the decoder library, which turns them upright and carries colour and EXIF as this program
// wants, even where a Qt image plugin for them happens to be installed.
bool IsIsoMediaContainer(const char *bytes, qint64 length)
{
    return length >= 8 && QByteArray::fromRawData(bytes + 4, 4) == "ftyp";
}

void TurnUpright(QImage &image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone)
        return;
    const QColorSpace colourSpace = image.colorSpace();
    const int dotsPerMeterX = image.dotsPerMeterX();
    const int dotsPerMeterY = image.dotsPerMeterY();
    const bool quarterTurn = transformation & QImageIOHandler::TransformationRotate90;
    image = image.mirrored(transformation & QImageIOHandler::TransformationMirror,
                           transformation & QImageIOHandler::TransformationFlip);
    if (quarterTurn)
        image = image.transformed(QTransform().rotate(90));
    image.setColorSpace(colourSpace);
    image.setDotsPerMeterX(quarterTurn ? dotsPerMeterY : dotsPerMeterX);
    image.setDotsPerMeterY(quarterTurn ? dotsPerMeterX : dotsPerMeterY);
}

// Writes a file that gets its name only when complete: a failed or killed write leaves
// neither half a file nor a damaged older one.
bool SaveImageAtomically(const QImage &image, const QByteArray &path, const QByteArray &format)
{
    OutputFile output(QFile::decodeName(path));
    if (!output.isOpen())
        return false;
    QFile file(QFile::decodeName(output.writePath()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    const bool written = writer.write(image) && file.flush();
    file.close();
    return written && output.commit();
}

int FindWriter(const QByteArray &mimeType, QByteArray *formatOut)
{
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    for (qsizetype index = 0; index < mimeTypes.size(); ++index) {
        if (mimeTypes[index] != mimeType)
            continue;
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeType);
        if (formats.isEmpty())
            return -1;
        if (formatOut)
            *formatOut = formats.first();
        return int(index);
    }
    return -1;
}

std::unique_ptr<QImage> PictureFromBytes(const char *bytes, qint64 length)
{
    if (!bytes || length <= 0)
        return nullptr;
    auto picture = std::make_unique<QImage>();
    if (IsIsoMediaContainer(bytes, length))
        return picture; // a picture of size 0, as for data the imaging path cannot decode
    QByteArray data = QByteArray::fromRawData(bytes, length);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt refuses pictures above 128 MB of pixels by default, which a 48-megapixel phone
    // photo already exceeds; allow what the decoder library itself accepts (220 MP).
    reader.setAllocationLimit(kPictureAllocationLimitMB);
    // Phone JPEGs keep their rotation in EXIF; the picture comes out as the phone shows it.
    // Turned here rather than by the reader's auto-transform, which drops the colour space.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations transformation = reader.transformation();
    if (reader.read(picture.get()))
        TurnUpright(*picture, transformation);
    return picture;
}

} // namespace

std::unique_ptr<QImage> ReadPictureFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const qint64 size = file.size();
    if (size <= 0 || size > qint64(std::numeric_limits<uint32_t>::max()))
        return nullptr;
    const QByteArray bytes = file.read(size);
    file.close();
    if (bytes.size() != size)
        return nullptr;
    return PictureFromBytes(bytes.constData(), size);
}

namespace {

bool ImagingJpeg(const QByteArray &input, const QByteArray &output)
{
    const std::unique_ptr<QImage> picture = ReadPictureFile(QFile::decodeName(input));
    if (!picture || picture->height() == 0 || picture->width() == 0)
        return false;
    QByteArray format;
    if (FindWriter("image/jpeg", &format) < 0)
        return false;
    return SaveImageAtomically(*picture, output, format);
}

} // namespace

bool PhotoToJpeg(uint32_t decoderHandle, const QByteArray &input, const QByteArray &output, int quality,
                 bool keepExif, bool *decoderReached)
{
    if (decoderReached)
        *decoderReached = false;
    bool written = ImagingJpeg(input, output);
    if (!written) {
        if (decoderReached)
            *decoderReached = true;
        const int32_t result = corvexlib_decodeHeicWithExif(decoderHandle, input.constData(), output.constData(),
                                                            qBound(1, quality, 100), keepExif ? 1 : 0);
        written = (result & 0xFF) != 0;
    }
    if (written)
        CopyModificationTime(input, output);
    return written;
}

bool Option::DecodeToJpeg(const QByteArray &input, const QByteArray &output)
{
    bool decoderReached = false;
    const bool written = PhotoToJpeg(decoderHandle, input, output, quality, exif, &decoderReached);
    // The clamped quality is what later conversions use and what the settings keep.
    if (decoderReached)
        quality = qBound(1, quality, 100);
    return written;
}

bool Option::TryImagingJpeg(const QByteArray &input, const QByteArray &output)
{
    return ImagingJpeg(input, output);
}

bool Option::ConvertToFile(const QByteArray &input)
{
    const QByteArray jpegPath = OutputPath(QFile::encodeName(outputDir), JpegName(input));
    return ConvertToFile(input, format == 1 ? PngPathFor(jpegPath) : jpegPath);
}

bool Option::ConvertToFile(const QByteArray &input, const QByteArray &output)
{
    const QByteArray folder = QFile::encodeName(outputDir);
    if (format != 1)
        return DecodeToJpeg(input, output);

    // The PNG is made from a JPEG under a name of our own, so a user's file called like
    // the JPEG output is neither replaced nor deleted.
    const IntermediateJpeg intermediate(folder);
    if (!intermediate.isValid() || !DecodeToJpeg(input, intermediate.path()))
        return false;
    const std::unique_ptr<QImage> picture = LoadPictureFile(QFile::decodeName(intermediate.path()));
    QByteArray pngFormat;
    if (!picture || picture->isNull() || FindEncoder("image/png", &pngFormat) < 0)
        return false;
    if (!SaveImageAtomically(*picture, output, pngFormat))
        return false;
    CopyModificationTime(input, output);
    return true;
}

int Option::FindEncoder(const QByteArray &mimeType, QByteArray *formatOut)
{
    return FindWriter(mimeType, formatOut);
}

std::unique_ptr<QImage> Option::LoadPictureFile(const QString &path)
{
    return ReadPictureFile(path);
}

std::unique_ptr<QImage> Option::PictureFromMemory(const char *bytes, qint64 length)
{
    return PictureFromBytes(bytes, length);
}
