#include "app/IniFile.h"

#include "convert/OutputFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace Ini {
namespace {

// Settings and language files are small; a larger one is damaged or not ours. It is not
// read at all, so a huge file costs neither time nor memory, and never rewritten, since a
// rewrite could only keep the part that was read.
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

// What became of reading a file: there was none, it was read whole, or something is in
// the way that must not be read or replaced (a file past the limit, a FIFO, a folder, a
// file without read permission).
enum class FileState { Missing, Read, Unusable };

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The whole content, when the path names a regular file within the limit. O_NONBLOCK
// keeps a FIFO's open from waiting for a writer that never comes; the file type is then
// checked on what was opened, so nothing swapped in after a check is read.
FileState ReadContent(const QString &filePath, QByteArray *content)
{
    const FileDescriptor fd(::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileState::Missing : FileState::Unusable;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kReadLimit)
        return FileState::Unusable;
    // One byte past the limit tells a file that grew since fstat from one that did not.
    content->resize(kReadLimit + 1);
    qint64 total = 0;
    while (total < content->size()) {
        const ssize_t got = ::read(fd.get(), content->data() + total, static_cast<size_t>(content->size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileState::Unusable;
        if (got == 0)
            break;
        total += got;
    }
    if (total > kReadLimit)
        return FileState::Unusable;
    content->truncate(total);
    return FileState::Read;
}

IniLines ReadLines(const QString &filePath, FileState *state)
{
    IniLines result;
    QByteArray content;
    *state = ReadContent(filePath, &content);
    if (*state != FileState::Read)
        return result;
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
    FileState state = FileState::Missing;
    const IniLines ini = ReadLines(filePath, &state);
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
    FileState state = FileState::Missing;
    IniLines ini = ReadLines(filePath, &state);
    if (state == FileState::Unusable)
        return false;
    // A file marked read-only stays as it is, even for a user whose rights would allow
    // replacing it.
    if (state == FileState::Read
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

    QByteArray content;
    if (ini.hadBom)
        content += "\xEF\xBB\xBF";
    for (const IniLine &line : ini.lines)
        content += line.text + line.ending;

    OutputFile file(filePath);
    return file.write(content) && file.commit();
}

} // namespace Ini
