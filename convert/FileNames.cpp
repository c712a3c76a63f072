/*
 * Turns file-name bytes into QString text and back without losing any byte, and holds the
 * byte-level path helpers: splitting names, joining, changing extensions, resolving, making
 * folders and quoting for display. Utf8SequenceAt is shared by PathText and ShownName, so both
 * agree on which bytes are valid UTF-8. Each byte it rejects becomes U+DC00 plus that byte in
 * PathText, which PathBytes turns back into the same byte; ShownName shows the same bytes as \xNN
 * instead.
 */
#include "convert/FileNames.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at bytes[at], or 0 when none starts there.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
int Utf8SequenceAt(const QByteArray &bytes, qsizetype at)
{
    // Callers only pass at below bytes.size(); the length check further down guards the
    // continuation bytes.
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9 the code is 0x03 << 6 | 0x29 = 0xE9, above 0x80, so the length is 2. E0 80
    // 80 gives 0, below 0x800, and is rejected as overlong.
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

QByteArray ExtensionOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot < 0 ? QByteArray() : fileName.mid(dot);
}

} // namespace

QString PathText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = Utf8SequenceAt(bytes, at);
        if (length == 0) {
            // A lone 0xE9 (Latin-1 é) has a three-byte lead but no continuation byte, so it comes
            // out as U+DCE9. Only bytes 0x80..0xFF can land here, since every byte below 0x80 is
            // valid on its own.
            text += QChar(char16_t(kEscapeBase + uchar(bytes[at])));
            ++at;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + at, length);
        at += length;
    }
    return text;
}

QByteArray PathBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        // Only U+DC80..U+DCFF are taken back as raw bytes; other text is written as UTF-8 in runs.
        const bool escapedByte = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
        // A lone low surrogate only: one after a high surrogate is half of a real character.
        if (escapedByte && !(at > 0 && text[at - 1].isHighSurrogate())) {
            flushRun(at);
            bytes += char(unit - kEscapeBase);
            runStart = at + 1;
        }
    }
    flushRun(text.size());
    return bytes;
}

bool IsPhotoName(const QByteArray &path)
{
    // Compared after lowering, so ".HEIC" matches as well.
    static constexpr std::array<const char *, 4> kExtensions = {".heic", ".heif", ".hif", ".avif"};
    const QByteArray extension = ExtensionOf(FileNameOf(path)).toLower();
    for (const char *known : kExtensions) {
        if (extension == known)
            return true;
    }
    return false;
}

QByteArray FileNameOf(const QByteArray &path)
{
    // No slash gives lastIndexOf -1, so the whole path is the name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray FolderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QByteArray RealPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) != nullptr ? QByteArray(resolved) : QByteArray();
}

QByteArray JoinPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray WithExtension(const QByteArray &path, const QByteArray &extension)
{
    const QByteArray name = FileNameOf(path);
    // Only the name is returned, without its folder: "a/b.x.heic" with ".jpg" gives "b.x.jpg". A
    // name without a dot gets the extension added.
    return name.left(name.size() - ExtensionOf(name).size()) + extension;
}

bool MakeFolders(const QByteArray &folder)
{
    // The search starts at 1, so the first part of "/a/b" is "/a", not an empty name. Each prefix
    // ending at a slash is made in turn, then the whole folder.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    struct stat status = {};
    // EEXIST is also returned when a file has that name, so the final stat decides whether a
    // folder is really there.
    if (::stat(folder.constData(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

QString ShownName(const QByteArray &path)
{
    bool plain = true;
    for (qsizetype at = 0; at < path.size() && plain;) {
        const int length = Utf8SequenceAt(path, at);
        // A backslash counts as plain here; it is escaped only once the name has to be quoted for
        // some other byte.
        plain = length > 0 && !(length == 1 && (uchar(path[at]) < 0x20 || path[at] == '\x7F' || path[at] == '"'));
        at += qMax(length, 1);
    }
    if (plain)
        return QString::fromUtf8(path);
    QString shown = QStringLiteral("\"");
    for (qsizetype at = 0; at < path.size();) {
        const int length = Utf8SequenceAt(path, at);
        const uchar byte = uchar(path[at]);
        if (length > 1) {
            shown += QString::fromUtf8(path.constData() + at, length);
            at += length;
            continue;
        }
        if (byte == '\n')
            shown += QStringLiteral("\\n");
        else if (byte == '\t')
            shown += QStringLiteral("\\t");
        else if (byte == '"' || byte == '\\')
            shown += QStringLiteral("\\") + QLatin1Char(char(byte));
        else if (byte < 0x20 || byte >= 0x7F)
            shown += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += QLatin1Char(char(byte));
        ++at;
    }
    return shown + QLatin1Char('"');
}
