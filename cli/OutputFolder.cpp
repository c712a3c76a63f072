#include "cli/OutputFolder.h"

#include "cli/OutputPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

QString PrepareOutputFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1: the output folder is a file").arg(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return QStringLiteral("%1: the output folder cannot be created").arg(folder);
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
        QTemporaryFile probe(QFile::decodeName(folder) + QStringLiteral(".pixvane-convert-XXXXXX"));
        if (!probe.open())
            return QStringLiteral("%1: cannot write in this folder").arg(QFile::decodeName(folder));
    }
    return {};
}
