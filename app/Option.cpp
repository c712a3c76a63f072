#include "app/Option.h"

#include "app/IniFile.h"
#include "convert/OutputFormat.h"
#include "corvex/api/corvex.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Option *theOption = nullptr;

namespace {

const QString kUserFolderError = QStringLiteral("Cannot create User folder directory.");

// The user's Documents folder. Without HOME (a service, su or sudo with a scrubbed
// environment) Qt would take the root folder for the home and make /Documents; the
// account's home from the password database is what the user means.
QString DocumentsFolder()
{
    if (qEnvironmentVariableIsEmpty("HOME")) {
        std::vector<char> buffer(16384);
        struct passwd entry = {};
        struct passwd *found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
            && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            return QDir(QFile::decodeName(found->pw_dir)).filePath(QStringLiteral("Documents"));
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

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
    totalCount = failedCount = succeededCount = succeededImages = 0;
}

Option::~Option()
{
    fileList.clear();
    SaveSettings();
    corvexlib_uninit(decoderHandle);
}

QString Option::UserFolder()
{
    QString documents = DocumentsFolder();
    if (!documents.endsWith(QLatin1Char('/')))
        documents += QLatin1Char('/');
    return documents + QStringLiteral("Pixvane/");
}

bool Option::CreateUserFolder()
{
    // Documents itself may be missing on a fresh account; it is made like the shell would.
    const QString documents = DocumentsFolder();
    if (!documents.isEmpty())
        QDir().mkpath(documents);
    const QString folder = UserFolder();
    if (QFileInfo(folder).isDir())
        return true;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
        return true;
    // The folder and the system's reason, so the user can tell what stands in the way.
    const int error = errno;
    throw UserFolderError{kUserFolderError + QLatin1Char('\n') + QDir::toNativeSeparators(folder) + QStringLiteral(": ")
                          + QString::fromLocal8Bit(std::strerror(error))};
}

void Option::LoadSettings()
{
    const auto read = [this](const char *section, const char *key, const char *fallback) {
        return Ini::ReadString(iniPath, QLatin1String(section), QLatin1String(key), QLatin1String(fallback));
    };
    // The quality box shows what is read and the end of the run writes it back: a value
    // outside JPEG's range becomes the nearest one the encoder takes, as it would be used.
    if (const auto value = ParseInt(read("convert", "quality", "100")))
        quality = std::clamp(*value, 1, 100);
    exif = read("convert", "exif", "true").toLower() == QLatin1String("true");
    removeLocation = read("convert", "removeLocation", "false").toLower() == QLatin1String("true");
    toSrgb = read("convert", "colours", "photo").toLower() == QLatin1String("srgb");
    keepHdr = read("convert", "keepHdr", "true").toLower() != QLatin1String("false");
    pageSize = std::clamp(ParseInt(read("convert", "pageSize", "0")).value_or(0), 0, 2);
    format = ParseInt(read("convert", "format", "0")).value_or(0);
    // The picture formats are restored; a PDF choice is written but not restored, as before.
    if (!IsOutputFormat(format) || IsPdf(OutputFormat(format)))
        format = 0;
    saveBeside = read("convert", "beside", "false").toLower() == QLatin1String("true");
    keepFolderTree = read("convert", "folderTree", "false").toLower() == QLatin1String("true");
    maxSide = qMax(0, ParseInt(read("convert", "maxSide", "0")).value_or(0));
    live = std::clamp(ParseInt(read("convert", "live", "0")).value_or(0), 0, 2);
    allImages = read("convert", "allImages", "false").toLower() == QLatin1String("true");
    depthMap = read("convert", "depthMap", "false").toLower() == QLatin1String("true");
    maxBytes = qMax<qint64>(0, read("convert", "maxBytes", "0").trimmed().toLongLong());
    // The preset is what the values match; the kept name gives the format the file does not
    // restore by itself (a PDF), and a value changed since, by hand or on another page, wins.
    ConvertSettings kept = BatchSettings();
    const std::optional<Preset> named = PresetNamed(read("convert", "preset", "").trimmed().toLower());
    if (named && *named != Preset::Custom)
        kept.format = PresetSettings(*named).format;
    preset = PresetMatching(kept);
    lang = ParseInt(read("settings", "lang", "0")).value_or(0);
}

void Option::SaveSettings()
{
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("quality"), QString::number(quality));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("exif"),
                     exif ? QStringLiteral("true") : QStringLiteral("false"));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("format"), QString::number(format));
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("beside"), flag(saveBeside));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("folderTree"), flag(keepFolderTree));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("maxSide"), QString::number(maxSide));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("removeLocation"), flag(removeLocation));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("pageSize"), QString::number(pageSize));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("colours"),
                     toSrgb ? QStringLiteral("srgb") : QStringLiteral("photo"));
    // Once chosen: a file whose user never chose stays as earlier versions wrote it.
    if (live != 0 || !Ini::ReadString(iniPath, QStringLiteral("convert"), QStringLiteral("live"), QString()).isEmpty())
        Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("live"), QString::number(live));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("allImages"), flag(allImages));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("depthMap"), flag(depthMap));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("maxBytes"), QString::number(maxBytes));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("preset"), PresetName(preset));
    Ini::WriteString(iniPath, QStringLiteral("convert"), QStringLiteral("keepHdr"), flag(keepHdr));
    Ini::WriteString(iniPath, QStringLiteral("settings"), QStringLiteral("lang"), QString::number(lang));
}
