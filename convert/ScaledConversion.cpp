/*
 * Decides whether a photo must be scaled down, and makes the scaled PNG for those that are. The
 * decoder library writes a full-size PNG to a scratch folder. Qt reads that file back and
 * ScaledPicture shrinks it. The corvex PNG writer then writes the result with the full PNG's
 * colour profile and EXIF block. PngProfile and FillPngRow turn the full PNG's iCCP chunk and Qt's
 * pixel formats into what the writer takes.
 */
#include "convert/ScaledConversion.h"

#include "convert/ConversionSteps.h"
#include "convert/LongestSide.h"
#include "convert/ScaledPicture.h"
#include "corvex/api/corvex.h"
#include "corvex/encode/PendingFile.h"
#include "corvex/encode/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

namespace {

constexpr int kPictureAllocationLimitMB = 1024;

// The colour profile of the PNG's iCCP chunk, inflated; empty when it has none.
std::vector<uint8_t> PngProfile(const QByteArray &png)
{
    const std::optional<QByteArray> chunk = PngChunkData(png, "iCCP");
    const qsizetype nameEnd = chunk ? chunk->indexOf('\0') : -1;
    // The chunk is a name, a null byte, a compression method byte, then the stream. Without a
    // terminator and a method byte there is no profile.
    if (nameEnd < 0 || nameEnd + 2 > chunk->size())
        return {};
    // After the name and the compression method byte: a zlib stream.
    const auto *compressed = reinterpret_cast<const Bytef *>(chunk->constData() + nameEnd + 2);
    const uLong compressedSize = uLong(chunk->size() - nameEnd - 2);
    // The first buffer is four times the stream or 4096 bytes: a 3000-byte stream gets 12000.
    std::vector<uint8_t> profile(std::max<size_t>(4096, size_t(compressedSize) * 4));
    for (;;) {
        uLongf size = uLongf(profile.size());
        const int status = uncompress(profile.data(), &size, compressed, compressedSize);
        if (status == Z_OK) {
            profile.resize(size);
            return profile;
        }
        // Z_BUF_ERROR means the buffer was too small. Past 64 MiB, or on any other error, the
        // profile counts as absent.
        if (status != Z_BUF_ERROR || profile.size() > (size_t(64) << 20))
            return {};
        profile.resize(profile.size() * 4);
    }
}

// Row y of the scaled picture in PNG's sample order for its channels (1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA); 16-bit samples big-endian. Qt reads grey with alpha as colour.
void FillPngRow(const QImage &picture, int y, int channels, uint8_t *out)
{
    const uchar *line = picture.constScanLine(y);
    const int width = picture.width();
    const bool colour = channels >= 3;
    // Channel counts 2 and 4 carry alpha; 3 and 4 carry colour.
    const bool alpha = channels % 2 == 0;
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
        std::memcpy(out, line, size_t(width));
        break;
    case QImage::Format_Grayscale16:
        for (int x = 0; x < width; ++x)
            qToBigEndian<quint16>(reinterpret_cast<const quint16 *>(line)[x], out + 2 * x);
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        for (const auto *samples = reinterpret_cast<const quint16 *>(line);
             samples < reinterpret_cast<const quint16 *>(line) + 4 * width; samples += 4) {
            // With 1 or 2 channels, only the red sample is written, since Qt has read grey with
            // alpha as colour.
            for (int channel = 0; channel < (colour ? 3 : 1); ++channel, out += 2)
                qToBigEndian<quint16>(samples[channel], out);
            if (alpha) {
                qToBigEndian<quint16>(samples[3], out);
                out += 2;
            }
        }
        break;
    // Only RGB32 or ARGB32 can reach here: the channel check in WriteScaledPng rejects any
    // mismatched pairing first.
    default: // RGB32 or ARGB32
        for (const auto *pixels = reinterpret_cast<const QRgb *>(line);
             pixels < reinterpret_cast<const QRgb *>(line) + width; ++pixels) {
            const QRgb pixel = *pixels;
            *out++ = uint8_t(qRed(pixel));
            if (colour) {
                *out++ = uint8_t(qGreen(pixel));
                *out++ = uint8_t(qBlue(pixel));
            }
            if (alpha)
                *out++ = uint8_t(qAlpha(pixel));
        }
        break;
    }
}

std::optional<QByteArray> ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A short read counts as failure rather than a truncated picture.
    if (bytes.size() != file.size())
        return std::nullopt;
    return bytes;
}

} // namespace

bool TakesScaledRoute(const QByteArray &photo, int maxSide)
{
    // A maxSide of 0 or below means no limit.
    if (maxSide <= 0)
        return false;
    const std::optional<int> longer = DeclaredLongerSide(photo);
    // With maxSide 2048, a declared 4032 takes the route and 1600 does not. An unreadable size
    // takes it, so the decoded size decides.
    return !longer || *longer > maxSide;
}

PhotoOutcome WriteScaledPng(uint32_t decoder, const QByteArray &photo, const QByteArray &output,
                            const ConvertSettings &settings)
{
    // The decoder library writes PNGs to files only: the full-size one goes to a scratch
    // folder and is read back, scaled, and written by the library's own PNG writer with
    // the colour profile and EXIF block it had.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return PhotoOutcome::WriteFailed(errno);
    const QString fullPath = scratch.filePath(QStringLiteral("full.png"));
    // The full-size PNG carries EXIF only when keepExif is set; otherwise the eXIf lookup below
    // finds nothing.
    const int32_t result = corvexlib_decodeHeicToPng(
        decoder, photo.constData(), QFile::encodeName(fullPath).constData(), settings.keepExif ? 1 : 0);
    if (const PhotoOutcome outcome = DecoderOutcome(result); !outcome.Converted())
        return outcome;
    const std::optional<QByteArray> full = ReadFile(fullPath);
    // The scratch file was just written, so not being able to read it back whole is reported as
    // EIO.
    if (!full)
        return PhotoOutcome::ReadFailed(EIO);
    QBuffer source;
    source.setData(*full);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "png");
    // Lifts Qt's default pixel limit to 1024 MB so large phone photos still load.
    reader.setAllocationLimit(kPictureAllocationLimitMB);
    QImage picture;
    if (!reader.read(&picture))
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    const QSize size = FitLongestSide(picture.size(), settings.maxSide);
    // With maxSide 2048 and a decoded 1600 x 1200, the full PNG's bytes are written out unchanged.
    if (size == picture.size())
        return WriteWhole(output, *full); // smaller than its container said: as without the limit
    const QImage scaled = ScaledPicture(picture, size);
    if (scaled.isNull())
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged, ENOMEM);

    const std::vector<uint8_t> profile = PngProfile(*full);
    std::vector<uint8_t> exif;
    if (const std::optional<QByteArray> block = PngChunkData(*full, "eXIf")) {
        exif.assign(block->begin(), block->end());
        // The EXIF pixel dimensions are rewritten to the scaled size.
        SetExifPixelSize(exif, size);
    }
    corvex::PngJob job;
    job.width = size.width();
    job.height = size.height();
    // 16-bit when Qt holds more than 32 bits per pixel (RGBX64, RGBA64) or 16-bit grey.
    job.bitDepth = scaled.depth() > 32 || scaled.format() == QImage::Format_Grayscale16 ? 16 : 8;
    // The full-size PNG's colour type: 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA.
    const int colourType = full->size() > 25 ? uchar(full->at(25)) : 2;
    job.channels = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 6 ? 4 : 3;
    const bool greyFormat =
        scaled.format() == QImage::Format_Grayscale8 || scaled.format() == QImage::Format_Grayscale16;
    // The channel count and Qt's format must agree on grey and alpha, or FillPngRow would read the
    // wrong layout.
    if ((job.channels == 1) != greyFormat || (job.channels % 2 == 0) != scaled.hasAlphaChannel())
        return PhotoOutcome::Failed(FailureReason::PhotoDamaged);
    // The callback captures by reference; scaled and job both live until EncodePng returns.
    job.fillRow = [&](int y, uint8_t *out) { FillPngRow(scaled, y, job.channels, out); };
    job.iccProfile = profile.empty() ? nullptr : &profile;
    job.exifTiff = exif.empty() ? nullptr : &exif;
    corvex::PendingFile file(output.toStdString());
    // Failure to open, encode or commit gives a write failure with the file's error number, or EIO
    // when it has none.
    if (file.isOpen() && corvex::EncodePng(job, file) && file.commit())
        return {};
    return PhotoOutcome::WriteFailed(file.error() ? file.error() : EIO);
}
