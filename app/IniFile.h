#pragma once

#include <QString>

// Reads and writes single values of INI files the way the settings file and the
// language files need them: section and key names match without regard to case, the
// first of duplicate sections or keys wins, values are UTF-8 (a leading BOM is ignored)
// and a key present with an empty value gives the empty text.
namespace Ini {

QString ReadString(const QString &filePath, const QString &section, const QString &key,
                   const QString &defaultValue);

// Creates the file, section or key as needed and keeps every other line as it was. The
// file is replaced atomically; false when it could not be written.
bool WriteString(const QString &filePath, const QString &section, const QString &key,
                 const QString &value);

} // namespace Ini
