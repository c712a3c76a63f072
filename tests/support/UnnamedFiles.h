#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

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

// Waits until a process sent SIGSTOP has come to a halt (state "T"): the signal is
// delivered some time after kill() returns, and until then the process goes on writing.
inline bool WaitUntilStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        stat.close();
        const qsizetype nameEnd = line.lastIndexOf(')'); // the name in brackets may hold anything
        if (nameEnd >= 0 && line.mid(nameEnd + 2, 1) == "T")
            return true;
        QThread::usleep(200);
    }
    return false;
}
