#include "convert/PictureFile.h"

#include "convert/FileNames.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
