#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a copy of a HEIF photo whose nclx colour boxes say BT.2020 primaries and the given
// transfer (16 PQ, 18 HLG): the same coded samples, now an HDR photo by its container. False
// when the photo cannot be read or has no nclx box.
inline bool WriteHdrCopy(const QString &photo, const QString &copy, int transfer)
{
    QFile in(photo);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    int boxes = 0;
    // 'colr' 'nclx', then primaries, transfer and matrix as 16-bit big-endian codes.
    for (qsizetype at = bytes.indexOf("colrnclx"); at >= 0 && at + 14 <= bytes.size();
         at = bytes.indexOf("colrnclx", at + 8)) {
        bytes[at + 8] = 0;
        bytes[at + 9] = 9;
        bytes[at + 10] = char(transfer >> 8);
        bytes[at + 11] = char(transfer);
        ++boxes;
    }
    QFile out(copy);
    return boxes > 0 && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}
