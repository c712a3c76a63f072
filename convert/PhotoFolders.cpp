#include "convert/PhotoFolders.h"

#include "convert/FileNames.h"
#include "convert/NaturalOrder.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

struct Entry
{
    QByteArray path;
    QString sortKey;
    bool folder = false;
};

QByteArray Identity(const struct stat &status)
{
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

class Walk
{
public:
    Walk(const QByteArray &root, bool recursive) : m_recursive(recursive), m_root(RealPath(root)) {}

    void Folder(const QByteArray &folder)
    {
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
        struct stat status = {};
        if (!dir || ::fstat(::dirfd(dir.get()), &status) != 0) {
            m_found.unreadable << UnreadableEntry{folder, errno, true};
            return;
        }
        m_walked.insert(Identity(status));
        QList<Entry> entries;
        for (;;) {
            errno = 0;
            const dirent *item = ::readdir(dir.get());
            if (item == nullptr) {
                if (errno != 0)
                    m_found.unreadable << UnreadableEntry{folder, errno, true};
                break;
            }
            const QByteArray name(item->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = JoinPath(folder, name);
            if (::stat(path.constData(), &status) != 0) {
                const int error = errno;
                // A file removed since the listing is no loss; a link that leads nowhere is
                // a name the user has.
                const bool link = item->d_type == DT_LNK || item->d_type == DT_UNKNOWN;
                if (error == ENOENT && !link)
                    continue;
                // What the listing says it is: an over-long path may be a photo or a
                // folder; a plain file of another name is no loss.
                const bool maybeFolder = item->d_type != DT_REG && error != ENOENT;
                if (IsPhotoName(name) || (m_recursive && maybeFolder))
                    m_found.unreadable << UnreadableEntry{path, error, item->d_type == DT_DIR};
                continue;
            }
            const bool isFolder = S_ISDIR(status.st_mode);
            if (isFolder ? !m_recursive : !IsPhotoName(name))
                continue;
            entries << Entry{path, PathText(name), isFolder};
        }
        // Files and sub-folders together, in the order the batch list shows them.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return NaturalLess(a.sortKey, b.sortKey); });
        for (const Entry &entry : std::as_const(entries)) {
            if (!entry.folder) {
                m_found.photos << entry.path;
                continue;
            }
            if (WalkedElsewhere(entry.path))
                m_found.leftOut << entry.path;
            else
                Folder(entry.path);
        }
    }

    FolderPhotos Found() { return std::move(m_found); }

private:
    // A link to a folder inside the walked tree leaves it to the folder's own name (or it
    // leads back up); one leading out of the tree is walked, once. Any folder walked
    // already, through a mount as well, is not walked again.
    bool WalkedElsewhere(const QByteArray &folder) const
    {
        struct stat status = {};
        if (::stat(folder.constData(), &status) == 0 && m_walked.contains(Identity(status)))
            return true;
        if (::lstat(folder.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return false;
        const QByteArray target = RealPath(folder);
        return !m_root.isEmpty() && !target.isEmpty()
               && (target == m_root || target.startsWith(m_root.endsWith('/') ? m_root : m_root + '/'));
    }

    const bool m_recursive;
    const QByteArray m_root; // the walked folder as the system resolves it
    QSet<QByteArray> m_walked;
    FolderPhotos m_found;
};

} // namespace

QString UnreadableText(const UnreadableEntry &entry)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(entry.systemError));
    switch (entry.systemError) {
    case ENAMETOOLONG:
        return QStringLiteral("the path is longer than this system allows");
    case EACCES:
    case EPERM:
        return entry.folder ? QStringLiteral("no permission to read the folder (%1)").arg(reason)
                            : QStringLiteral("no permission to reach it (%1)").arg(reason);
    case ENOENT:
        return QStringLiteral("a link that leads nowhere (%1)").arg(reason);
    default:
        return entry.folder ? QStringLiteral("the folder cannot be read (%1)").arg(reason)
                            : QStringLiteral("cannot be reached (%1)").arg(reason);
    }
}

FolderPhotos ReadPhotoFolder(const QByteArray &folder, bool recursive)
{
    Walk walk(folder, recursive);
    walk.Folder(folder);
    return walk.Found();
}

QList<QByteArray> PhotosInFolder(const QByteArray &folder, bool recursive)
{
    return ReadPhotoFolder(folder, recursive).photos;
}
