#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// A JPEG path of our own in a folder: created empty and exclusively, so it can never be a
// file of the user's, and removed when this object goes, whatever was written there since.
class IntermediateJpeg
{
public:
    explicit IntermediateJpeg(const QByteArray &folder);

    bool isValid() const { return valid; }
    QByteArray path() const { return QFile::encodeName(file.fileName()); }

private:
    QTemporaryFile file;
    bool valid = false;
};
