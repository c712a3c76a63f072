#include "convert/OutputPlan.h"

#include "convert/FileNames.h"

namespace {

// One folder reached by two spellings (a link, "..") gives out its names once.
QByteArray FolderKey(const QByteArray &folder)
{
    if (QByteArray resolved = RealPath(folder); !resolved.isEmpty())
        return resolved;
    QByteArray key = folder;
    while (key.size() > 1 && key.endsWith('/'))
        key.chop(1);
    return key;
}

} // namespace

OutputPlan::OutputPlan(const ConvertSettings &settings) : m_settings(settings) {}

QByteArray OutputPlan::Next(const QByteArray &photo, const QByteArray &addedFrom)
{
    const bool onePdf = m_settings.format == OutputFormat::OnePdf;
    if (onePdf && !m_onePdf.isEmpty())
        return m_onePdf;
    QByteArray folder = m_settings.outputDir.isEmpty() ? FolderOf(photo) : m_settings.outputDir;
    if (m_settings.keepFolderTree && !onePdf && !m_settings.outputDir.isEmpty() && !addedFrom.isEmpty()) {
        const QByteArray base = addedFrom.endsWith('/') ? addedFrom : addedFrom + '/';
        const QByteArray photoFolder = FolderOf(photo);
        if (photoFolder.startsWith(base))
            folder = JoinPath(folder, photoFolder.mid(base.size()));
    }
    const auto names = m_namesIn.try_emplace(FolderKey(folder), folder, ExtensionOf(m_settings.format)).first;
    const QByteArray stem = onePdf ? OnePdfStem(m_settings.onePdfName) : QByteArray();
    const QByteArray output = names->second.Next(stem.isEmpty() ? photo : stem + ".pdf");
    if (onePdf)
        m_onePdf = output;
    return output;
}

QByteArray OnePdfStem(const QByteArray &asked)
{
    QByteArray stem = asked.trimmed();
    stem.replace('/', '_');
    stem.replace('\0', '_');
    if (stem.toLower().endsWith(".pdf"))
        stem.chop(4);
    stem = stem.trimmed();
    if (stem == "." || stem == "..")
        return {};
    return stem;
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, const ConvertSettings &settings,
                              const QList<QByteArray> &addedFrom)
{
    OutputPlan plan(settings);
    QList<QByteArray> outputs;
    outputs.reserve(photos.size());
    for (qsizetype index = 0; index < photos.size(); ++index)
        outputs << plan.Next(photos[index], addedFrom.value(index));
    return outputs;
}
