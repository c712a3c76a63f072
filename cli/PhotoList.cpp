#include "cli/PhotoList.h"

#include "convert/FileNames.h"
#include "convert/PhotoFolders.h"

#include <QDir>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Absolute(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    return JoinPath(PathBytes(QDir::currentPath()), path);
}

// The same file reached by two spellings is one photo.
QByteArray Identity(const QByteArray &path)
{
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return path;
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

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
        if (::stat(path.constData(), &status) != 0) {
            result.error = Missing(given);
            return result;
        }
        if (S_ISDIR(status.st_mode)) {
            const QList<QByteArray> found = PhotosInFolder(path, recursive);
            if (found.isEmpty()) {
                result.error =
                    recursive
                        ? QStringLiteral("%1: no HEIF photos in this folder or its sub-folders").arg(ShownName(given))
                        : QStringLiteral("%1: no HEIF photos in this folder").arg(ShownName(given));
                return result;
            }
            for (const QByteArray &photo : std::as_const(found))
                take(photo, path);
            continue;
        }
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
