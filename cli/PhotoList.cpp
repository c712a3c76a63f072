#include "cli/PhotoList.h"

#include "app/Option.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Files and sub-folders together, by name compared character by character, so the order
// does not depend on the locale.
void CollectFolder(const QString &folder, bool recursive, const Option &naming, QStringList &found)
{
    QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
    });
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // A linked folder could lead back up the tree.
            if (recursive && !entry.isSymLink())
                CollectFolder(entry.filePath(), recursive, naming, found);
        } else if (naming.IsHeicFile(QFile::encodeName(entry.fileName()))) {
            found << entry.absoluteFilePath();
        }
    }
}

} // namespace

PhotoList CollectPhotos(const QStringList &paths, bool recursive, const Option &naming)
{
    PhotoList result;
    QSet<QString> seen;
    const auto take = [&](const QString &path) -> bool {
        const QByteArray encoded = QFile::encodeName(path);
        if (QFile::decodeName(encoded) != path) {
            result.error =
                QStringLiteral("%1: the name cannot be written in this system's file-name encoding").arg(path);
            return false;
        }
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!seen.contains(canonical)) {
            seen.insert(canonical);
            result.photos << encoded;
        }
        return true;
    };

    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            result.error = QStringLiteral("%1: no such file or folder").arg(path);
            return result;
        }
        if (info.isDir()) {
            QStringList found;
            CollectFolder(info.absoluteFilePath(), recursive, naming, found);
            if (found.isEmpty()) {
                result.error = recursive
                                   ? QStringLiteral("%1: no .heic photos in this folder or its sub-folders").arg(path)
                                   : QStringLiteral("%1: no .heic photos in this folder").arg(path);
                return result;
            }
            for (const QString &photo : std::as_const(found)) {
                if (!take(photo))
                    return result;
            }
            continue;
        }
        if (!naming.IsHeicFile(QFile::encodeName(info.fileName()))) {
            result.error = QStringLiteral("%1: not a HEIC photo (the name must end in .heic)").arg(path);
            return result;
        }
        if (!info.isReadable()) {
            result.error = QStringLiteral("%1: cannot be read").arg(path);
            return result;
        }
        if (!take(info.absoluteFilePath()))
            return result;
    }
    return result;
}
