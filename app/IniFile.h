#pragma once

#include <QString>

// Reads and writes single values of INI files the way the settings file and the
// language files need them: section and key names match without regard to case, the
// first of duplicate sections or keys wins, values are UTF-8 (a leading BOM is ignored),
// a value in matching double or single quotes gives the text between them, and a key
// present with an empty value gives the empty text. Only a regular file of at most 1 MiB
// is read; a larger one, or anything else at the path (a FIFO, a folder), reads as a
// missing file and is never written.
namespace Ini {

QString ReadString(const QString &filePath, const QString &section, const QString &key, const QString &defaultValue);

// Creates the file, section or key as needed and keeps every other line as it was, with
// its own line ending. The file is replaced atomically; false when it could not be
// written, or when the path holds something that is not read (see above), which is then
// left as it was.
bool WriteString(const QString &filePath, const QString &section, const QString &key, const QString &value);

} // namespace Ini
