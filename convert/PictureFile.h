#pragma once

#include <QImage>
#include <QString>

#include <memory>

// A picture file read into memory in one piece and decoded by Qt's readers, upright, for
// the window's preview; nullptr when the file cannot be read, a picture of size 0 when it
// cannot be decoded (a HEIF-family file among them: those are the decoder library's).
std::unique_ptr<QImage> ReadPictureFile(const QString &path);
