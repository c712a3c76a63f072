#include "app/IniFile.h"

#include "app/OutputFile.h"

#include <QFile>

#include <optional>
#include <vector>

namespace Ini {
namespace {

// The file as raw lines, so a rewrite gives back every untouched line byte for byte.
struct IniLines
{
    std::vector<QByteArray> lines;
    QByteArray newline = "\n";
    bool hadBom = false;
    bool endsWithNewline = true;
};

IniLines ReadLines(const QString &filePath, bool *exists)
{
    IniLines result;
    QFile file(filePath);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return result;
    QByteArray content = file.readAll();
    if (content.startsWith("\xEF\xBB\xBF")) {
        result.hadBom = true;
        content.remove(0, 3);
    }
    if (content.contains("\r\n"))
        result.newline = "\r\n";
    result.endsWithNewline = content.isEmpty() || content.endsWith('\n');
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        QByteArray line = content.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

std::optional<QString> SectionName(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return QString::fromUtf8(trimmed.mid(1, close - 1)).trimmed();
}

struct KeyValue
{
    QString key;
    QString value;
};

std::optional<KeyValue> ParseKeyValue(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith(';') || trimmed.startsWith('#'))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf('=');
    if (equals <= 0)
        return std::nullopt;
    return KeyValue{QString::fromUtf8(trimmed.left(equals)).trimmed(),
                    QString::fromUtf8(trimmed.mid(equals + 1)).trimmed()};
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line range [first, end) of the first section of that name, first being its header.
std::optional<std::pair<size_t, size_t>> FindSection(const IniLines &ini, const QString &section)
{
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        const auto name = SectionName(ini.lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < ini.lines.size() && !SectionName(ini.lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const IniLines &ini, std::pair<size_t, size_t> range, const QString &key)
{
    for (size_t i = range.first + 1; i < range.second; ++i) {
        const auto entry = ParseKeyValue(ini.lines[i]);
        if (entry && SameName(entry->key, key))
            return i;
    }
    return std::nullopt;
}

} // namespace

QString ReadString(const QString &filePath, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    bool exists = false;
    const IniLines ini = ReadLines(filePath, &exists);
    const auto range = FindSection(ini, section);
    if (!range)
        return defaultValue;
    const auto line = FindKey(ini, *range, key);
    if (!line)
        return defaultValue;
    return ParseKeyValue(ini.lines[*line])->value;
}

bool WriteString(const QString &filePath, const QString &section, const QString &key,
                 const QString &value)
{
    bool exists = false;
    IniLines ini = ReadLines(filePath, &exists);
    // A file marked read-only stays as it is, even for a user whose rights would allow
    // replacing it.
    if (exists && !(QFile::permissions(filePath) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return false;

    const auto range = FindSection(ini, section);
    if (!range) {
        if (!ini.lines.empty() && !ini.lines.back().trimmed().isEmpty() && ini.endsWithNewline)
            ini.lines.emplace_back();
        ini.lines.push_back('[' + section.toUtf8() + ']');
        ini.lines.push_back(key.toUtf8() + '=' + value.toUtf8());
    } else if (const auto line = FindKey(ini, *range, key)) {
        // Keep the key as the file spells it.
        ini.lines[*line] = ParseKeyValue(ini.lines[*line])->key.toUtf8() + '=' + value.toUtf8();
    } else {
        size_t insertAt = range->second;
        while (insertAt > range->first + 1 && ini.lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                         key.toUtf8() + '=' + value.toUtf8());
    }

    QByteArray content;
    if (ini.hadBom)
        content += "\xEF\xBB\xBF";
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        content += ini.lines[i];
        if (i + 1 < ini.lines.size() || ini.endsWithNewline || !range)
            content += ini.newline;
    }

    OutputFile file(filePath);
    return file.write(content) && file.commit();
}

} // namespace Ini
