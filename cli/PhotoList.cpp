/*
 * Turns the PATH arguments into a PhotoList. Each argument is made absolute and checked with stat.
 * A folder is read through ReadPhotoFolder, and a file must have a photo name and be readable. The
 * take lambda drops a photo whose Identity was seen before, so a photo reached twice keeps its
 * first place in batch order and its first addedFrom folder. The first argument that fails sets
 * result.error and returns at once, leaving the photos gathered so far in the result. Unreadable
 * entries and left-out folders from all folders are merged, each kept once.
 */
#include "cli/PhotoList.h"

#include "convert/FileNames.h"
#include "convert/PhotoFolders.h"

#include <QDir>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Relative paths are joined to the current folder as bytes, so names that are not UTF-8 survive;
// "a.heic" with current folder /data gives "/data/a.heic".
QByteArray Absolute(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    return JoinPath(PathBytes(QDir::currentPath()), path);
}

// A name reached by two spellings is one photo: the same name in the same folder. Another
// name of the same file (a hard link, a link) is a photo of its own to the user.
QByteArray Identity(const QByteArray &path)
{
    // Only the folder part is resolved, not the file itself, so a link to a file stays a photo of
    // its own. A bare name resolves ".", and when RealPath gives nothing the path is used as it
    // stands.
    const QByteArray folder = RealPath(FolderOf(path).isEmpty() ? QByteArray(".") : FolderOf(path));
    return folder.isEmpty() ? path : JoinPath(folder, FileNameOf(path));
}

// Reads errno as the failed stat left it, so nothing that may change errno can run between that
// stat and this call.
QString Missing(const QByteArray &path)
{
    if (errno == ENAMETOOLONG)
        return QStringLiteral("%1: the path is longer than this system allows").arg(ShownName(path));
    if (errno == ENOENT || errno == ENOTDIR)
        return QStringLiteral("%1: no such file or folder").arg(ShownName(path));
    return QStringLiteral("%1: cannot be reached (%2)")
        .arg(ShownName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PhotoList CollectPhotos(const QStringList &paths, bool recursive)
{
    PhotoList result;
    QSet<QByteArray> seen;
    const auto take = [&](const QByteArray &photo, const QByteArray &folder) {
        const QByteArray identity = Identity(photo);
        if (!seen.contains(identity)) {
            seen.insert(identity);
            result.photos << photo;
            result.addedFrom << folder;
        }
    };

    for (const QString &argument : paths) {
        const QByteArray given = PathBytes(argument);
        const QByteArray path = Absolute(given);
        struct stat status = {};
        // stat follows links, so a link to a folder is walked as a folder.
        if (::stat(path.constData(), &status) != 0) {
            result.error = Missing(given);
            return result;
        }
        if (S_ISDIR(status.st_mode)) {
            const FolderPhotos found = ReadPhotoFolder(path, recursive);
            // The argument fails only when the folder itself cannot be read; unreadable entries
            // deeper down are kept and reported as failures instead.
            if (!found.unreadable.isEmpty() && found.unreadable.first().path == path) {
                result.error = QStringLiteral("%1: cannot read this folder (%2)")
                                   .arg(ShownName(given),
                                        QString::fromLocal8Bit(std::strerror(found.unreadable.first().systemError)));
                return result;
            }
            for (const UnreadableEntry &entry : found.unreadable) {
                if (!seen.contains(entry.path)) {
                    seen.insert(entry.path);
                    result.unreadable << entry;
                }
            }
            for (const QByteArray &folder : found.leftOut) {
                if (!result.leftOut.contains(folder))
                    result.leftOut << folder;
            }
            // A folder whose only entries are unreadable is not an error here, since those entries
            // are counted as failures later.
            if (found.photos.isEmpty() && found.unreadable.isEmpty()) {
                result.error =
                    recursive
                        ? QStringLiteral("%1: no HEIF photos in this folder or its sub-folders").arg(ShownName(given))
                        : QStringLiteral("%1: no HEIF photos in this folder").arg(ShownName(given));
                return result;
            }
            for (const QByteArray &photo : found.photos)
                take(photo, path);
            continue;
        }
        // The name test comes before the read test, so a file with the wrong name gets the name
        // message even when it also cannot be read.
        if (!IsPhotoName(path)) {
            result.error = QStringLiteral("%1: not a HEIF photo (the name must end in .heic, .heif, .hif or .avif)")
                               .arg(ShownName(given));
            return result;
        }
        if (::access(path.constData(), R_OK) != 0) {
            result.error = QStringLiteral("%1: cannot be read").arg(ShownName(given));
            return result;
        }
        take(path, {});
    }
    return result;
}
