#include "convert/PhotoFolders.h"

#include "convert/FileNames.h"

#include <QString>

#include <algorithm>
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

void Collect(const QByteArray &folder, bool recursive, QList<QByteArray> &found)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return;
    QList<Entry> entries;
    while (const dirent *item = ::readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = JoinPath(folder, name);
        struct stat status = {};
        if (::stat(path.constData(), &status) != 0)
            continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        struct stat link = {};
        const bool linked = ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        if (isFolder ? (!recursive || linked) : !IsPhotoName(name))
            continue;
        entries << Entry{path, PathText(name), isFolder};
    }
    // Files and sub-folders together, by name compared character by character, so the
    // order does not depend on the locale.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return QString::compare(a.sortKey, b.sortKey, Qt::CaseSensitive) < 0;
    });
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.folder)
            Collect(entry.path, recursive, found);
        else
            found << entry.path;
    }
}

} // namespace

QList<QByteArray> PhotosInFolder(const QByteArray &folder, bool recursive)
{
    QList<QByteArray> found;
    Collect(folder, recursive, found);
    return found;
}
