#include "cli/OutputPlan.h"

#include "convert/OutputNames.h"

#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

// One folder reached by two spellings (a link, "..") gives out its names once.
QByteArray FolderKey(const QByteArray &folder)
{
    const QString canonical = QFileInfo(QFile::decodeName(folder)).canonicalFilePath();
    return canonical.isEmpty() ? folder : QFile::encodeName(canonical);
}

} // namespace

QByteArray FolderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, OutputFormat format, const QByteArray &outputDir)
{
    QList<QByteArray> outputs;
    if (photos.isEmpty())
        return outputs;
    const QByteArray extension = OutputNames::ExtensionOfFormat(int(format));
    if (format == OutputFormat::OnePdf) {
        const QByteArray folder = outputDir.isEmpty() ? FolderOf(photos.first()) : outputDir;
        return QList<QByteArray>(photos.size(), OutputNames(folder, extension).Next(photos.first()));
    }
    // Beside each photo, names are given out per folder, each folder's in batch order.
    std::map<QByteArray, OutputNames> namesIn;
    outputs.reserve(photos.size());
    for (const QByteArray &photo : photos) {
        const QByteArray folder = outputDir.isEmpty() ? FolderOf(photo) : outputDir;
        const auto names = namesIn.try_emplace(FolderKey(folder), folder, extension).first;
        outputs << names->second.Next(photo);
    }
    return outputs;
}
