#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Makes the -o folder when it is missing (with its parents). Returns an error text, or
// empty on success. The folder is in the 8-bit file-name encoding.
QString PrepareOutputFolder(const QByteArray &folder);

// Tries a file in every folder the outputs go to, so a folder that cannot be written is
// named before any photo is converted. Returns an error text, or empty.
QString CheckFoldersWritable(const QList<QByteArray> &outputs);
