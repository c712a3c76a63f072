#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QImage;

// The conversion of one photo into a JPEG file, working only from its arguments: it reads
// and writes no shared setting, so conversions may run on several threads at once and a
// setting changed meanwhile cannot reach one that is under way. Paths are in the local
// 8-bit file-name encoding. Qt's image readers are tried first (their default JPEG
// settings apply); otherwise the decoder library converts it at quality, clamped into
// 1..100, keeping the photo's EXIF block or not. decoderReached, when given, tells
// whether the decoder library was asked. True when a JPEG file was written at output.
bool PhotoToJpeg(uint32_t decoderHandle, const QByteArray &input, const QByteArray &output, int quality, bool keepExif,
                 bool *decoderReached = nullptr);

// A picture file read into memory in one piece and decoded, upright; nullptr when the file
// cannot be read, a picture of size 0 when it cannot be decoded.
std::unique_ptr<QImage> ReadPictureFile(const QString &path);
