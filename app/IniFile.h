#pragma once

#include <QString>

// Reads and writes single values of INI files the way the settings file and the
// language files need them: section and key names match without regard to case, the
// first of duplicate sections or keys wins, values are UTF-8 (a leading BOM is ignored),
// a value in matching double or single quotes gives the text between them, and a key
// present with an empty value gives the empty text. Only the first MiB of a file is read
// (whole lines); the rest is ignored.
namespace Ini {

QString ReadString(const QString &filePath, const QString &section, const QString &key, const QString &defaultValue);

// Creates the file, section or key as needed and keeps every other line as it was, with
// its own line ending. The file is replaced atomically; false when it could not be
// written. A file longer than the part that is read keeps only that part.
bool WriteString(const QString &filePath, const QString &section, const QString &key, const QString &value);

} // namespace Ini
