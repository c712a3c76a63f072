/*
 * Links the program's language numbers to their caption files, menu captions and locales, and
 * reads the system's choice through Windows-style language ids. LanguageIdFromLocale turns a
 * locale into an id from kLanguageIds, LanguageFromLanguageId turns that id into a language
 * number, and Option::LanguageFromSystem stores the number in lang. The file, caption and locale
 * arrays are indexed by that same number and listed in one order, so an entry added to one must go
 * at the same position in the others.
 */
#include "i18n/Language.h"

#include "app/IniFile.h"
#include "app/Option.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>
#include <initializer_list>

namespace {

// Indexed by language number; LanguageFilePath falls back to EN.ini outside 0..10.
constexpr std::array<const char *, 11> kLanguageFiles = {"EN.ini", "CN.ini", "JA.ini", "FR.ini",     "GE.ini", "SP.ini",
                                                         "PO.ini", "IT.ini", "TW.ini", "Polish.ini", "NL.ini"};

// A territory and the full language id Windows uses for the language there.
struct CountryId
{
    QLocale::Territory territory;
    uint16_t id;
};

struct LanguageIds
{
    QLocale::Language language;
    uint16_t primary;
    std::initializer_list<CountryId> countries;
};

// Primary language ids and the sub-languages Windows defines for the countries that
// matter here; another country of a known language gets its default sub-language.
const LanguageIds kLanguageIds[] = {
    {QLocale::English,
     0x09,
     {{QLocale::UnitedStates, 0x0409},
      {QLocale::UnitedKingdom, 0x0809},
      {QLocale::Australia, 0x0C09},
      {QLocale::Canada, 0x1009},
      {QLocale::NewZealand, 0x1409},
      {QLocale::Ireland, 0x1809},
      {QLocale::SouthAfrica, 0x1C09},
      {QLocale::Jamaica, 0x2009},
      {QLocale::Belize, 0x2809},
      {QLocale::TrinidadAndTobago, 0x2C09},
      {QLocale::Zimbabwe, 0x3009},
      {QLocale::Philippines, 0x3409},
      {QLocale::India, 0x4009},
      {QLocale::Malaysia, 0x4409},
      {QLocale::Singapore, 0x4809}}},
    {QLocale::German,
     0x07,
     {{QLocale::Germany, 0x0407},
      {QLocale::Switzerland, 0x0807},
      {QLocale::Austria, 0x0C07},
      {QLocale::Luxembourg, 0x1007},
      {QLocale::Liechtenstein, 0x1407}}},
    {QLocale::French,
     0x0C,
     {{QLocale::France, 0x040C},
      {QLocale::Belgium, 0x080C},
      {QLocale::Canada, 0x0C0C},
      {QLocale::Switzerland, 0x100C},
      {QLocale::Luxembourg, 0x140C},
      {QLocale::Monaco, 0x180C}}},
    {QLocale::Chinese,
     0x04,
     {{QLocale::Taiwan, 0x0404},
      {QLocale::China, 0x0804},
      {QLocale::HongKong, 0x0C04},
      {QLocale::Singapore, 0x1004},
      {QLocale::Macao, 0x1404}}},
    {QLocale::Japanese, 0x11, {{QLocale::Japan, 0x0411}}},
    {QLocale::Spanish, 0x0A, {{QLocale::Spain, 0x0C0A}, {QLocale::Mexico, 0x080A}}},
    {QLocale::Portuguese, 0x16, {{QLocale::Brazil, 0x0416}, {QLocale::Portugal, 0x0816}}},
    {QLocale::Italian, 0x10, {{QLocale::Italy, 0x0410}, {QLocale::Switzerland, 0x0810}}},
    {QLocale::Polish, 0x15, {{QLocale::Poland, 0x0415}}},
    {QLocale::Dutch, 0x13, {{QLocale::Netherlands, 0x0413}, {QLocale::Belgium, 0x0813}}},
};

// Linear search of the short id lists LanguageFromLanguageId passes.
bool IdIn(uint16_t id, std::initializer_list<uint16_t> ids)
{
    for (const uint16_t candidate : ids)
        if (candidate == id)
            return true;
    return false;
}

// lang/ beside the program, as the build tree has it; installed, the program is in bin/
// and its language files under share/.
QString LanguageFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + QStringLiteral("/lang/");
    // Without a lang/ directory beside the program, the folder is the compile-time
    // PIXVANE_INSTALLED_LANGUAGES string joined to the program folder; cleanPath resolves any ..
    // in it, and the trailing slash lets callers append a file name.
    if (!QFileInfo(beside).isDir())
        return QDir::cleanPath(programFolder + QStringLiteral("/" PIXVANE_INSTALLED_LANGUAGES)) + QLatin1Char('/');
    return beside;
}

} // namespace

QString LanguageFilePath(int language)
{
    // Negative or too large numbers read EN.ini rather than indexing past the array.
    const bool known = language >= 0 && language < static_cast<int>(kLanguageFiles.size());
    return LanguageFolder() + QLatin1String(known ? kLanguageFiles[static_cast<size_t>(language)] : "EN.ini");
}

QString ReadCaption(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &languageFilePath)
{
    return Ini::ReadString(languageFilePath, section, key, defaultValue);
}

uint16_t LanguageIdFromLocale(const QLocale &locale)
{
    // The first entry of the locale's language decides: a listed territory gives its own id, any
    // other territory the default sub-language, so German in Belgium gives 0x0400 | 0x07 = 0x0407.
    for (const LanguageIds &entry : kLanguageIds) {
        if (entry.language != locale.language())
            continue;
        for (const CountryId &country : entry.countries)
            if (country.territory == locale.territory())
                return country.id;
        return static_cast<uint16_t>(0x0400 | entry.primary); // default sub-language
    }
    return 0x0409; // the C locale and unknown languages count as US English
}

int LanguageFromLanguageId(uint16_t id)
{
    // Only Japanese, German, French and the listed Chinese ids give a language other than 0:
    // French in Canada, 0x0C0C, gives 3, while Spanish in Spain, 0x0C0A, gives 0.
    if (id == 0x0411)
        return 2;
    if (IdIn(id, {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}))
        return 4;
    if (IdIn(id, {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C}))
        return 3;
    if (IdIn(id, {0x0404, 0x0804, 0x0C04, 0x1004}))
        return 1;
    return 0; // English, and every language the table does not recognise
}

QString LanguageMenuCaption(int language)
{
    static const std::array<const char *, 11> captions = {"English",  "简体中文", "日本語",    "Français",
                                                          "Deutsch",  "Español",  "Português", "Italiano",
                                                          "繁體中文", "Polski",   "Nederlands"};
    // An out-of-range number gets an empty caption.
    if (language < 0 || language >= static_cast<int>(captions.size()))
        return {};
    return QString::fromUtf8(captions[static_cast<size_t>(language)]);
}

QLocale LanguageLocale(int language)
{
    // In the order of the language numbers, as the menu's captions.
    static const std::array<const char *, 11> locales = {"en_US", "zh_CN", "ja_JP", "fr_FR", "de_DE", "es_ES",
                                                         "pt_BR", "it_IT", "zh_TW", "pl_PL", "nl_NL"};
    // An out-of-range number gets US English, in line with the EN.ini fallback of
    // LanguageFilePath.
    if (language < 0 || language >= static_cast<int>(locales.size()))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(QLatin1String(locales[static_cast<size_t>(language)]));
}

void Option::LanguageFromSystem()
{
    lang = LanguageFromLanguageId(LanguageIdFromLocale(QLocale::system()));
}
