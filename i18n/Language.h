#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// Full path of the language file for a language number; numbers outside 0..10 give English.
QString LanguageFilePath(int language);

// One text of a language file; the default when the file, section or key is missing.
QString ReadCaption(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &languageFilePath);

// The 16-bit Windows language identifier (primary language and sub-language) that a
// system with this locale reports; the language choice at first start is made from it.
uint16_t LanguageIdFromLocale(const QLocale &locale);

// The language number chosen for a system language identifier.
int LanguageFromLanguageId(uint16_t languageId);

// Names of the eleven languages as the language menu shows them.
QString LanguageMenuCaption(int language);

// The locale whose digits and decimal point the language's numbers are written with.
QLocale LanguageLocale(int language);
