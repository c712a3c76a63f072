/*
 * Passes a QString target, turned into file-name bytes with QFile::encodeName, and QByteArray
 * contents through to the file object in m_file, which does the writing and committing.
 */
#include "app/OutputFile.h"

#include <QFile>

OutputFile::OutputFile(const QString &target, bool preferUnnamed)
    : m_file(QFile::encodeName(target).toStdString(), preferUnnamed)
{}

QByteArray OutputFile::writePath() const
{
    return QByteArray::fromStdString(m_file.writePath());
}

bool OutputFile::write(const QByteArray &bytes)
{
    return m_file.write(bytes.constData(), size_t(bytes.size()));
}

bool OutputFile::commit()
{
    return m_file.commit();
}
