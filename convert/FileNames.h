#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes, and old cameras, archives and network shares still write
// names that are not UTF-8 (Latin-1 "é" as the byte 0xE9). Qt's own file-name decoding
// turns such bytes into U+FFFD, which names no file. These two keep every byte: valid UTF-8
// is read as text, and each byte that is not becomes the lone surrogate U+DC80..U+DCFF that
// stands for it, so a path survives the trip into a QString (a list, a label) and back.
QString PathText(const QByteArray &bytes);
QByteArray PathBytes(const QString &text);

// Whether the file's name says it is a photo of the HEIF family: .heic, .heif, .hif (as
// cameras write) or .avif, in any letter case.
bool IsPhotoName(const QByteArray &path);

// The part after the last separator.
QByteArray FileNameOf(const QByteArray &path);
// The folder a path lies in, with its trailing separator; empty for a bare name.
QByteArray FolderOf(const QByteArray &path);
// folder + name, with one separator between them.
QByteArray JoinPath(const QByteArray &folder, const QByteArray &name);
// The name with its last extension (from the last dot) replaced by extension.
QByteArray WithExtension(const QByteArray &path, const QByteArray &extension);

// The path with every link, "." and ".." resolved, by the bytes of its name (Qt's canonical
// path cannot reach a name that is not UTF-8); empty when it cannot be resolved (a part is
// missing or cannot be read).
QByteArray RealPath(const QByteArray &path);

// Makes the folder and any of its parents that are missing (mkdir -p, on the bytes of the
// name); false with errno set when it cannot.
bool MakeFolders(const QByteArray &folder);

// A name as the command line and messages show it: as it is when it is plain, quoted with
// its control characters and non-UTF-8 bytes escaped (\n, \xE9) when it is not, so one
// line stays one photo.
QString ShownName(const QByteArray &path);
