#pragma once

// Small fixtures shared by the conversion, PDF and batch tests.

#include "app/Option.h"
#include "tests/support/TemporaryHome.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace Fixtures {

// A picture whose left half is red and right half blue, so rotations show.
inline QImage TwoHalves(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return image;
}

// A JPEG as Qt writes it (JFIF header). dpi 0: the JFIF header states an aspect ratio
// only, no resolution.
inline QByteArray Jpeg(QSize size, int dpi = 72, const QColorSpace &colourSpace = {})
{
    QImage image = TwoHalves(size);
    if (colourSpace.isValid())
        image.setColorSpace(colourSpace);
    const int dotsPerMeter = qRound((dpi ? dpi : 72) / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "jpeg", 90))
        return {};
    if (dpi == 0 && bytes.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        bytes[13] = 0; // units: aspect ratio only
        qToBigEndian<quint16>(1, bytes.data() + 14);
        qToBigEndian<quint16>(1, bytes.data() + 16);
    }
    return bytes;
}

inline QByteArray Png(QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TwoHalves(size).save(&buffer, "png");
    return bytes;
}

// Inserts an EXIF block holding only the Orientation tag right after SOI.
inline QByteArray WithExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\0\0\0\0\0\0", 6); // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones included, sorted.
inline QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray Local(const QString &path)
{
    return QFile::encodeName(path);
}

// A file's modification time in nanoseconds since the epoch, as its file system keeps
// it; -1 when the file cannot be read.
inline qint64 ModificationTimeNs(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

inline bool SetModificationTimeNs(const QString &path, qint64 nanoseconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Standard output of a program, or a null array when it could not run or failed.
inline QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QByteArray output = process.readAllStandardOutput();
    if (output.isNull())
        output = QByteArray("");
    return output;
}

// The application context, built under a home folder of its own so no test touches the
// real Documents folder.
class ContextUnderTemporaryHome
{
public:
    ContextUnderTemporaryHome()
    {
        if (!home.isValid())
            return;
        UseTemporaryHome(home);
        option = std::make_unique<Option>();
        theOption = option.get();
    }
    ~ContextUnderTemporaryHome() { theOption = nullptr; }
    bool isValid() const { return option != nullptr; }

private:
    QTemporaryDir home;
    std::unique_ptr<Option> option;
};

} // namespace Fixtures
