#include "app/IniFile.h"

#include "app/OutputFile.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace Ini {
namespace {

// Settings and language files are small; a larger one is damaged or not ours, and only
// its first MiB counts, so a huge file costs neither time nor memory.
constexpr qint64 kReadLimit = 1024 * 1024;

// One line of the file without its ending, and the ending it had ("\n", "\r\n" or none
// for a last line without one), so a rewrite gives back every untouched line byte for byte.
struct IniLine
{
    QByteArray text;
    QByteArray ending;
};

struct IniLines
{
    std::vector<IniLine> lines;
    bool hadBom = false;

    // The ending for a line added after line `index` (or at the start for -1).
    QByteArray EndingNear(std::ptrdiff_t index) const
    {
        for (std::ptrdiff_t i = std::min<std::ptrdiff_t>(index, std::ssize(lines) - 1); i >= 0; --i)
            if (!lines[static_cast<size_t>(i)].ending.isEmpty())
                return lines[static_cast<size_t>(i)].ending;
        for (const IniLine &line : lines)
            if (!line.ending.isEmpty())
                return line.ending;
        return "\n";
    }
};

IniLines ReadLines(const QString &filePath, bool *exists)
{
    IniLines result;
    QFile file(filePath);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return result;
    QByteArray content = file.read(kReadLimit);
    if (!file.atEnd()) {
        // A line cut at the limit is not a line of the file: it is left out with the rest.
        content.truncate(content.lastIndexOf('\n') + 1);
    }
    if (content.startsWith("\xEF\xBB\xBF")) {
        result.hadBom = true;
        content.remove(0, 3);
    }
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        IniLine line;
        if (end < 0) {
            end = content.size();
        } else {
            line.ending = "\n";
        }
        line.text = content.mid(start, end - start);
        if (!line.ending.isEmpty() && line.text.endsWith('\r')) {
            line.text.chop(1);
            line.ending = "\r\n";
        }
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

// A value in matching double or single quotes stands for the text between them, as the
// Windows INI functions read it.
QString Unquoted(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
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
        const auto name = SectionName(ini.lines[i].text);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < ini.lines.size() && !SectionName(ini.lines[end].text))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const IniLines &ini, std::pair<size_t, size_t> range, const QString &key)
{
    for (size_t i = range.first + 1; i < range.second; ++i) {
        const auto entry = ParseKeyValue(ini.lines[i].text);
        if (entry && SameName(entry->key, key))
            return i;
    }
    return std::nullopt;
}

} // namespace

QString ReadString(const QString &filePath, const QString &section, const QString &key, const QString &defaultValue)
{
    bool exists = false;
    const IniLines ini = ReadLines(filePath, &exists);
    const auto range = FindSection(ini, section);
    if (!range)
        return defaultValue;
    const auto line = FindKey(ini, *range, key);
    if (!line)
        return defaultValue;
    return Unquoted(ParseKeyValue(ini.lines[*line].text)->value);
}

bool WriteString(const QString &filePath, const QString &section, const QString &key, const QString &value)
{
    bool exists = false;
    IniLines ini = ReadLines(filePath, &exists);
    // A file marked read-only stays as it is, even for a user whose rights would allow
    // replacing it.
    if (exists
        && !(QFile::permissions(filePath)
             & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return false;

    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
    // Adds a line before position `at`. After a last line without an ending, that line gets
    // one and the new last line goes without, as the file was.
    const auto insertLine = [&ini](size_t at, QByteArray text) {
        QByteArray ending = ini.EndingNear(static_cast<std::ptrdiff_t>(at) - 1);
        if (at > 0 && ini.lines[at - 1].ending.isEmpty()) {
            ini.lines[at - 1].ending = ending;
            ending.clear();
        }
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), IniLine{std::move(text), ending});
    };
    const auto range = FindSection(ini, section);
    if (!range) {
        if (!ini.lines.empty() && !ini.lines.back().text.trimmed().isEmpty() && !ini.lines.back().ending.isEmpty())
            insertLine(ini.lines.size(), {});
        insertLine(ini.lines.size(), '[' + section.toUtf8() + ']');
        insertLine(ini.lines.size(), entry);
        if (ini.lines.back().ending.isEmpty())
            ini.lines.back().ending = ini.EndingNear(std::ssize(ini.lines) - 1);
    } else if (const auto line = FindKey(ini, *range, key)) {
        // Keep the key as the file spells it.
        ini.lines[*line].text = ParseKeyValue(ini.lines[*line].text)->key.toUtf8() + '=' + value.toUtf8();
    } else {
        size_t insertAt = range->second;
        while (insertAt > range->first + 1 && ini.lines[insertAt - 1].text.trimmed().isEmpty())
            --insertAt;
        insertLine(insertAt, entry);
    }

    // A file cut at the read limit is written back as far as it was read.
    QByteArray content;
    if (ini.hadBom)
        content += "\xEF\xBB\xBF";
    for (const IniLine &line : ini.lines)
        content += line.text + line.ending;

    OutputFile file(filePath);
    return file.write(content) && file.commit();
}

} // namespace Ini
