#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

// Whether the process holds a file that has no name (an unnamed file being written): the
// kernel shows such a descriptor as "/folder/#123 (deleted)".
inline bool HoldsUnnamedFile(qint64 pid)
{
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &fd : QDir(fds).entryList(all)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target);
        const QByteArray link(target, length > 0 ? length : 0);
        if (link.contains("/#") && link.endsWith(" (deleted)"))
            return true;
    }
    return false;
}
