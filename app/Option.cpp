#include "app/Option.h"

#include "app/IniFile.h"
#include "corvex/corvex.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

Option *theOption = nullptr;

namespace {

const QString kUserFolderError = QStringLiteral("Cannot create User folder directory.");

std::optional<int> ParseInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

Option::Option()
{
    decoderHandle = corvexlib_init(CORVEX_INIT_CODE);
    try {
        CreateUserFolder();
    } catch (...) {
        corvexlib_uninit(decoderHandle); // no destructor runs for a half-built context
        throw;
    }
    iniPath = UserFolder() + QStringLiteral("Pixvane.ini");
    tempDir = UserFolder() + QStringLiteral("temp/");
    QDir().mkdir(tempDir); // a missing temp folder only costs the preview
    outputDir.clear();
    quality = 100;
    exif = true;
    LoadSettings();
    if (lang == -1)
        LanguageFromSystem();
    previewBackColor = 0xFFFFFF;
    fileList.clear();
    totalSizeMB = 0;
    totalCount = failedCount = succeededCount = 0;
}

Option::~Option()
{
    fileList.clear();
    SaveSettings();
    corvexlib_uninit(decoderHandle);
}

QString Option::UserFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.endsWith(QLatin1Char('/')))
        documents += QLatin1Char('/');
    return documents + QStringLiteral("Pixvane/");
}

bool Option::CreateUserFolder()
{
    // Documents itself may be missing on a fresh account; it is made like the shell would.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        QDir().mkpath(documents);
    const QString folder = UserFolder();
    if (QFileInfo(folder).isDir() || QDir().mkdir(folder))
        return true;
    throw UserFolderError{kUserFolderError};
}

void Option::AllowFileDrops()
{
    // Drops reach every window through the toolkit here; no message filter to widen.
}

void Option::LoadSettings()
{
    const auto read = [this](const char *section, const char *key, const char *fallback) {
        return Ini::ReadString(iniPath, QLatin1String(section), QLatin1String(key), QLatin1String(fallback));
    };
    if (const auto value = ParseInt(read("convert", "quality", "100")))
        quality = *value;
    exif = read("convert", "exif", "true").toLower() == QLatin1String("true");
    format = ParseInt(read("convert", "format", "0")).value_or(0);
    if (format < 0 || format > 1)
        format = 0;
    lang = ParseInt(read("settings", "lang", "0")).value_or(0);
}

void Option::SaveSettings()
{
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("quality"), QString::number(quality));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("exif"),
                     exif ? QStringLiteral("true") : QStringLiteral("false"));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("format"), QString::number(format));
    Ini::WriteString(iniPath, QStringLiteral("settings"), QStringLiteral("lang"), QString::number(lang));
}
