#pragma once

#include "convert/PhotoFolders.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The photos the PATH arguments name, in batch order: the arguments in the order given,
// a folder's photos (see IsPhotoName) in name order, with recursive also those of its
// sub-folders, each where its name falls. Every name is a photo of its own (a hard link,
// a link to a file, a copy); the same name reached twice (the photo and its folder both
// given, a folder given under two spellings) is taken once. Paths are absolute, as the
// bytes the system gave: names that are not UTF-8 are kept, not skipped.
struct PhotoList
{
    QList<QByteArray> photos;
    // For each photo, the folder argument it was found in; empty for a photo named itself.
    QList<QByteArray> addedFrom;
    // In the given folders, what could not be read (a sub-folder, an over-long path): each
    // a failure of the run, told and counted with the photos that failed.
    QList<UnreadableEntry> unreadable;
    // Sub-folders not walked as their folder was walked already (see ReadPhotoFolder).
    QList<QByteArray> leftOut;
    QString error; // set when an argument names no photo this program takes
};

// paths: the arguments as PathText gives them.
PhotoList CollectPhotos(const QStringList &paths, bool recursive);
