#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Option;

// The photos the PATH arguments name, in batch order: the arguments in the order given,
// a folder's .heic files (any letter case) in name order, with recursive also those of
// its sub-folders, each where its name falls. A photo named twice is taken once.
// Paths are absolute, in the 8-bit file-name encoding.
struct PhotoList
{
    QList<QByteArray> photos;
    QString error; // set when an argument names no photo this program takes
};

// naming decides which file names are HEIC photos.
PhotoList CollectPhotos(const QStringList &paths, bool recursive, const Option &naming);
