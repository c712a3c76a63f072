/*
 * Makes sure the output folder exists and that every folder outputs will land in can be written
 * to, returning a message for the first problem or an empty string. Writability is tested per
 * distinct folder by creating a temporary file with mkstemp and removing it at once.
 */
#include "cli/OutputFolder.h"

#include "convert/FileNames.h"

#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason()
{
    // errno is read here, so this must be called right after the failing call, before anything
    // else can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString PrepareOutputFolder(const QByteArray &folder)
{
    struct stat status = {};
    // An existing path that is not a directory is refused. Any other existing entry counts as
    // ready without further checks.
    if (::stat(folder.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            return QStringLiteral("%1: the output folder is a file").arg(ShownName(folder));
        return {};
    }
    if (!MakeFolders(folder))
        return QStringLiteral("%1: the output folder cannot be created (%2)").arg(ShownName(folder), SystemReason());
    return {};
}

QString CheckFoldersWritable(const QList<QByteArray> &outputs)
{
    QSet<QByteArray> checked;
    for (const QByteArray &output : outputs) {
        const QByteArray folder = FolderOf(output);
        if (checked.contains(folder))
            continue;
        checked.insert(folder);
        // mkstemp replaces the trailing XXXXXX to create a file of a new name. The probe is closed
        // and unlinked right away, and checking stops at the first folder that refuses it.
        QByteArray probe = folder + ".pixvane-convert-XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0)
            return QStringLiteral("%1: cannot write in this folder (%2)").arg(ShownName(folder), SystemReason());
        ::close(fd);
        ::unlink(probe.constData());
    }
    return {};
}
