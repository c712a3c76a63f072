#include "convert/OutputFile.h"

#include "convert/FileNames.h"

// Through PathText's own encoding rather than Qt's, which loses bytes that are not UTF-8.
OutputFile::OutputFile(const QString &target, bool preferUnnamed) : OutputFile(PathBytes(target), preferUnnamed) {}

OutputFile::OutputFile(const QByteArray &target, bool preferUnnamed) : m_file(target.toStdString(), preferUnnamed) {}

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
