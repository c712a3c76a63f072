#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An entry of a folder that could not be looked at: a sub-folder that cannot be listed, a
// path longer than the system allows, a photo's name whose link leads nowhere.
struct UnreadableEntry
{
    QByteArray path;
    int systemError = 0;
    bool folder = false; // known to be a folder (one that could not be listed)
};

// Why, in the words of the command line's failures ("no permission to read the folder").
QString UnreadableText(const UnreadableEntry &entry);

struct FolderPhotos
{
    QList<QByteArray> photos;
    // Counted as failures: the user would lose their photos without a word otherwise.
    QList<UnreadableEntry> unreadable;
    // Sub-folders not walked, their folder being walked under another name: links to
    // folders inside the tree (to a folder above too, which would loop), a second link to
    // the same folder outside it.
    QList<QByteArray> leftOut;
};

// The photos of a folder (see IsPhotoName), in natural name order (NaturalOrder.h), those
// of its sub-folders where their names fall when recursive. Every name is a photo of its own, hard links and links
// to files too; a link to a folder is followed when it leads out of the tree, once.
// Listed with the system's own calls, which keep names that are not UTF-8 (Qt's listing
// leaves them out). Paths in the 8-bit file-name encoding. A folder that cannot be listed,
// the given one too, is in unreadable.
FolderPhotos ReadPhotoFolder(const QByteArray &folder, bool recursive);

// ReadPhotoFolder's photos alone.
QList<QByteArray> PhotosInFolder(const QByteArray &folder, bool recursive);
