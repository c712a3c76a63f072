#pragma once

#include <QByteArray>
#include <QList>

// The photos of a folder (see IsPhotoName), in name order, those of its sub-folders where
// their names fall when recursive; folders reached through links are left out, as they
// could lead back up the tree. Listed with the system's own calls, which keep names that
// are not UTF-8 (Qt's listing leaves them out). Paths in the 8-bit file-name encoding.
QList<QByteArray> PhotosInFolder(const QByteArray &folder, bool recursive);
