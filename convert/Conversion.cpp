#include "convert/PhotoConversion.h"

#include "convert/ConversionSteps.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "convert/LongestSide.h"
#include "convert/OutputFile.h"
#include "convert/ScaledPicture.h"
#include "corvex/api/corvex.h"
#include "corvex/container/ExifBlock.h"
#include "corvex/encode/WebpWriter.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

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

QByteArray BigEndianBytes(uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray kExifHeader("Exif\0\0", 6);

// The EXIF block (TIFF data) a JPEG's APP1 segment or a PNG's eXIf chunk carries, with its
// Orientation set to 1 as the picture is written upright; empty when there is none.
std::vector<uint8_t> PictureExif(const QByteArray &bytes)
{
    QByteArray tiff;
    if (bytes.startsWith("\xFF\xD8")) {
        for (qsizetype at = 2; at + 4 <= bytes.size() && uchar(bytes[at]) == 0xFF;) {
            const uchar marker = uchar(bytes[at + 1]);
            if (marker == 0xDA || marker == 0xD9)
                break;
            const qsizetype length = uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
            if (length < 2 || at + 2 + length > bytes.size())
                break;
            const QByteArray payload = bytes.mid(at + 4, length - 2);
            if (marker == 0xE1 && payload.startsWith(kExifHeader)) {
                tiff = payload.mid(kExifHeader.size());
                break;
            }
            at += 2 + length;
        }
    } else if (bytes.startsWith(kPngSignature)) {
        tiff = PngChunkData(bytes, "eXIf").value_or(QByteArray());
    }
    if (tiff.isEmpty())
        return {};
    // In the decoder library's form: a 4-byte offset to the TIFF header, then the TIFF data.
    const QByteArray item = QByteArray(4, '\0') + tiff;
    return corvex::ParseHeifExif(reinterpret_cast<const uint8_t *>(item.constData()), size_t(item.size())).tiff;
}

// The picture's EXIF block as the settings keep it; none when a location asked away
// cannot be looked for.
std::vector<uint8_t> KeptPictureExif(const QByteArray &bytes, const ConvertSettings &settings)
{
    if (!settings.keepExif)
        return {};
    std::vector<uint8_t> exif = PictureExif(bytes);
    if (settings.removeLocation && !corvex::RemoveLocation(exif))
        return {};
    return exif;
}

// Puts the EXIF block into encoded JPEG or PNG bytes: an APP1 segment after the JFIF
// header, or an eXIf chunk after IHDR. A block too large for a JPEG is fitted or left out.
QByteArray WithExif(const QByteArray &encoded, const std::vector<uint8_t> &tiff)
{
    if (tiff.empty())
        return encoded;
    if (encoded.startsWith(kPngSignature) && encoded.size() >= kPngSignature.size() + 25) {
        const QByteArray data(reinterpret_cast<const char *>(tiff.data()), qsizetype(tiff.size()));
        const QByteArray typeAndData = QByteArray("eXIf") + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size()));
        const QByteArray chunk = BigEndianBytes(uint32_t(data.size())) + typeAndData + BigEndianBytes(uint32_t(crc));
        const qsizetype afterHeader = kPngSignature.size() + 25; // IHDR is always 13 bytes of data
        return encoded.left(afterHeader) + chunk + encoded.mid(afterHeader);
    }
    if (!encoded.startsWith("\xFF\xD8"))
        return encoded;
    const std::vector<uint8_t> fitted = corvex::FitExif(tiff, 65533 - size_t(kExifHeader.size()));
    if (fitted.empty())
        return encoded;
    const QByteArray payload =
        kExifHeader + QByteArray(reinterpret_cast<const char *>(fitted.data()), qsizetype(fitted.size()));
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    qsizetype at = 2;
    if (encoded.size() >= 6 && uchar(encoded[2]) == 0xFF && uchar(encoded[3]) == 0xE0)
        at = 4 + (uchar(encoded[4]) << 8 | uchar(encoded[5]));
    return encoded.left(at) + segment + encoded.mid(at);
}

struct FileCloser
{
    void operator()(const int *fd) const { ::close(*fd); }
};

// A picture file in memory, read in one piece by the bytes of its name; nothing when it is
// not a regular file of 1 byte to 4 GiB or cannot be read. A HEIF-family file is not read
// past its first box: it is the decoder library's, which reads it itself.
std::optional<QByteArray> ReadPictureBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<const int, FileCloser> closer(&fd);
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0
        || status.st_size > qint64(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    const auto readUpTo = [&](qsizetype end) {
        for (qsizetype done = 0; done < end;) {
            const ssize_t got = ::pread(fd, bytes.data() + done, size_t(end - done), done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    };
    constexpr qsizetype kFirstBoxType = 8;
    const qsizetype head = std::min(kFirstBoxType, bytes.size());
    if (!readUpTo(head))
        return std::nullopt;
    if (IsIsoMediaContainer(bytes.constData(), head))
        return bytes.left(head);
    if (!readUpTo(bytes.size()))
        return std::nullopt;
    return bytes;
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
    const std::optional<QByteArray> bytes = ReadPictureBytes(PathBytes(path));
    if (!bytes)
        return nullptr;
    return PictureFromBytes(bytes->constData(), bytes->size());
}

namespace {

// A Qt picture's scan lines as the decoder library's WebP writer takes rows.
class PictureRows : public corvex::RowSource
{
public:
    explicit PictureRows(const QImage &picture) : m_picture(picture) {}
    const uint8_t *row(int y) override { return m_picture.constScanLine(y); }

private:
    const QImage &m_picture;
};

// A WebP made by the decoder library's own writer (compiled in, as the resampler is), so
// that it does not hang on a Qt plugin being installed, with the picture's profile and EXIF.
std::optional<QByteArray> WebpBytes(const QImage &picture, int quality, const std::vector<uint8_t> &exif)
{
    const QImage rows =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        return std::nullopt;
    PictureRows source(rows);
    const QByteArray iccBytes = picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
    const std::vector<uint8_t> icc(iccBytes.begin(), iccBytes.end());
    corvex::JpegJob job;
    job.width = rows.width();
    job.height = rows.height();
    job.components = picture.hasAlphaChannel() ? 4 : 3;
    job.quality = quality;
    job.rows = &source;
    job.iccProfile = &icc;
    job.exifTiff = &exif;
    const std::vector<uint8_t> encoded = corvex::EncodeWebp(job);
    if (encoded.empty())
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
}

// The imaging path for one output format: a picture file (a JPEG or PNG, whatever its
// name) decoded and encoded upright, with its EXIF block when the choice keeps it. Nothing
// when the file is no picture Qt's readers take: the decoder library's turn then. A picture
// larger than maxSide is scaled down like the decoder library's photos.
std::optional<QByteArray> ImagingBytes(const QByteArray &input, const QByteArray &mimeType,
                                       const ConvertSettings &settings, int quality = 90)
{
    const int maxSide = settings.maxSide;
    const std::optional<QByteArray> bytes = ReadPictureBytes(input);
    if (!bytes)
        return std::nullopt;
    const std::unique_ptr<QImage> picture = PictureFromBytes(bytes->constData(), bytes->size());
    if (!picture || picture->height() == 0 || picture->width() == 0)
        return std::nullopt;
    const QSize size = FitLongestSide(picture->size(), maxSide);
    const bool scaled = size != picture->size();
    if (scaled && (*picture = ScaledPicture(*picture, size)).isNull())
        return std::nullopt;
    if (mimeType == "image/webp") {
        std::vector<uint8_t> exif = KeptPictureExif(*bytes, settings);
        if (scaled)
            SetExifPixelSize(exif, size);
        return WebpBytes(*picture, quality, exif);
    }
    QByteArray format;
    if (FindWriter(mimeType, &format) < 0)
        return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(*picture))
        return std::nullopt;
    std::vector<uint8_t> exif = KeptPictureExif(*bytes, settings);
    if (scaled)
        SetExifPixelSize(exif, size);
    return WithExif(encoded, exif);
}

} // namespace

PhotoOutcome WriteWhole(const QByteArray &output, const QByteArray &bytes)
{
    OutputFile file(PathText(output));
    if (file.isOpen() && file.write(bytes) && file.commit())
        return {};
    return PhotoOutcome::WriteFailed(file.error());
}

std::optional<QByteArray> PngChunkData(const QByteArray &png, const QByteArray &type)
{
    for (qsizetype at = kPngSignature.size(); at + 12 <= png.size();) {
        const qint64 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > png.size() - at - 12)
            break;
        const QByteArray chunkType = png.mid(at + 4, 4);
        if (chunkType == type)
            return png.mid(at + 8, length);
        if (chunkType == "IDAT" || chunkType == "IEND")
            break;
        at += 12 + length;
    }
    return std::nullopt;
}

PhotoOutcome DecoderOutcome(int32_t result)
{
    if ((result & 0xFF) != 0)
        return {};
    switch (CORVEX_FAILURE_OF(result)) {
    case CORVEX_FAIL_INPUT_UNREADABLE:
        return PhotoOutcome::ReadFailed(CORVEX_ERRNO_OF(result));
    case CORVEX_FAIL_OUTPUT_UNWRITABLE:
        return PhotoOutcome::WriteFailed(CORVEX_ERRNO_OF(result));
    default:
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    }
}

namespace {

// The decoder library's request for the photo, a JPEG in memory until told otherwise. The
// photo's bytes must outlive it.
corvex_request DecoderRequest(const QByteArray &photo, const ConvertSettings &settings)
{
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = photo.constData();
    request.quality = settings.quality;
    request.keepExif = settings.keepExif ? 1 : 0;
    request.maxSide = settings.maxSide;
    request.removeLocation = settings.removeLocation ? 1 : 0;
    return request;
}

} // namespace

PhotoOutcome DecoderJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    corvex_request request = DecoderRequest(photo, settings);
    request.format = CORVEX_FORMAT_JPEG;
    request.memoryOut = &data;
    request.memorySizeOut = &size;
    const int32_t result = corvexlib_convert(decoder, &request);
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    if (const PhotoOutcome outcome = DecoderOutcome(result); !outcome.Converted())
        return outcome;
    if (size == 0 || size > size_t(std::numeric_limits<qsizetype>::max()))
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    *jpeg = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    return {};
}

namespace {

struct PictureFormat
{
    int32_t decoderFormat;
    const char *mimeType;
};

// The formats written as one picture file; a PDF is made of a JPEG.
PictureFormat PictureFormatOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Png:
        return {CORVEX_FORMAT_PNG, "image/png"};
    case OutputFormat::Webp:
        return {CORVEX_FORMAT_WEBP, "image/webp"};
    case OutputFormat::Jpeg:
    case OutputFormat::OnePdf:
    case OutputFormat::PdfEach:
        break;
    }
    return {CORVEX_FORMAT_JPEG, "image/jpeg"};
}

// A picture file: Qt's image readers first (pictures named like photos, with their
// default settings), then the decoder library, which scales the decoded picture before it
// encodes it; a photo that fits comes out as without the limit.
PhotoOutcome WritePicture(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings)
{
    const PictureFormat format = PictureFormatOf(settings.format);
    if (std::optional<QByteArray> encoded = ImagingBytes(photo, format.mimeType, settings, settings.quality))
        return WriteWhole(output, *encoded);
    corvex_request request = DecoderRequest(photo, settings);
    request.outputPath = output.constData();
    request.format = format.decoderFormat;
    return DecoderOutcome(corvexlib_convert(decoder, &request));
}

PhotoOutcome WriteOnePagePdf(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                             const ConvertSettings &settings)
{
    QByteArray jpeg;
    if (const PhotoOutcome page = PhotoPageJpeg(decoder, photo, settings, &jpeg); !page.Converted())
        return page;
    PdfLibrary pdf;
    const int document = pdf.NewDocument();
    if (document == 0 || !pdf.SelectDocument(document))
        return PhotoOutcome::Failed(FailureReason::PageNotPlaced);
    if (!AddPhotoPage(pdf, jpeg, PageLayoutOf(settings.pageSize)))
        return PhotoOutcome::Failed(FailureReason::PageNotPlaced);
    int systemError = 0;
    // The placeholder page every new document starts with goes before saving.
    if (!pdf.DeletePages(1, 1) || !pdf.SaveToFile(PathText(output), &systemError))
        return PhotoOutcome::WriteFailed(systemError);
    return {};
}

} // namespace

PhotoOutcome ConvertPhoto(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                          const ConvertSettings &settings)
{
    Q_ASSERT(settings.format != OutputFormat::OnePdf);
    // The sub-folders of a kept folder tree appear as their first photo arrives.
    if (settings.keepFolderTree && !MakeFolders(FolderOf(output)))
        return PhotoOutcome::WriteFailed(errno);
    const PhotoOutcome outcome = settings.format == OutputFormat::PdfEach
                                     ? WriteOnePagePdf(decoder, photo, output, settings)
                                     : WritePicture(decoder, photo, output, settings);
    if (outcome.Converted())
        CopyModificationTime(photo, output);
    return outcome;
}

PageLayout PageLayoutOf(PageSize size)
{
    // A half-inch margin: inside what office printers can reach on every side.
    constexpr double kMargin = 36;
    switch (size) {
    case PageSize::A4:
        return {595, 842, kMargin};
    case PageSize::Letter:
        return {612, 792, kMargin};
    case PageSize::Photo:
        break;
    }
    return {};
}

PhotoOutcome PhotoPageJpeg(uint32_t decoder, const QByteArray &photo, const ConvertSettings &settings, QByteArray *jpeg)
{
    if (std::optional<QByteArray> encoded = ImagingBytes(photo, "image/jpeg", settings)) {
        *jpeg = std::move(*encoded);
        return {};
    }
    return DecoderJpeg(decoder, photo, settings, jpeg);
}
