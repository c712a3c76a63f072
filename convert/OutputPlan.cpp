#include "convert/OutputPlan.h"

#include "convert/FileNames.h"

#include <QFile>
#include <QFileInfo>

namespace {

// One folder reached by two spellings (a link, "..") gives out its names once.
QByteArray FolderKey(const QByteArray &folder)
{
    const QString canonical = QFileInfo(PathText(folder)).canonicalFilePath();
    return canonical.isEmpty() ? folder : PathBytes(canonical);
}

} // namespace

OutputPlan::OutputPlan(const ConvertSettings &settings) : m_settings(settings) {}

QByteArray OutputPlan::Next(const QByteArray &photo)
{
    const bool onePdf = m_settings.format == OutputFormat::OnePdf;
    if (onePdf && !m_onePdf.isEmpty())
        return m_onePdf;
    const QByteArray folder = m_settings.outputDir.isEmpty() ? FolderOf(photo) : m_settings.outputDir;
    const auto names = m_namesIn.try_emplace(FolderKey(folder), folder, ExtensionOf(m_settings.format)).first;
    const QByteArray output = names->second.Next(photo);
    if (onePdf)
        m_onePdf = output;
    return output;
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings)
{
    OutputPlan plan(settings);
    QList<QByteArray> outputs;
    outputs.reserve(photos.size());
    for (const QByteArray &photo : photos)
        outputs << plan.Next(photo);
    return outputs;
}
