#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The photos the PATH arguments name, in batch order: the arguments in the order given,
// a folder's photos (see IsPhotoName) in name order, with recursive also those of its
// sub-folders, each where its name falls. A photo named twice is taken once. Paths are
// absolute, as the bytes the system gave: names that are not UTF-8 are kept, not skipped.
struct PhotoList
{
    QList<QByteArray> photos;
    // For each photo, the folder argument it was found in; empty for a photo named itself.
    QList<QByteArray> addedFrom;
    QString error; // set when an argument names no photo this program takes
};

// paths: the arguments as PathText gives them.
PhotoList CollectPhotos(const QStringList &paths, bool recursive);
