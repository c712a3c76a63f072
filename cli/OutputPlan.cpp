#include "cli/OutputPlan.h"

#include "app/Option.h"

#include <map>

namespace {

QByteArray ExtensionOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Jpeg:
        return ".jpg";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::OnePdf:
    case OutputFormat::PdfEach:
        break;
    }
    return ".pdf";
}

// The names one batch gives out in one folder, photo after photo.
class FolderNames
{
public:
    FolderNames(QByteArray folder, QByteArray extension, const Option &naming)
        : m_folder(std::move(folder)), m_extension(std::move(extension)), m_naming(naming)
    {
    }

    QByteArray Next(const QByteArray &photo) const
    {
        const QByteArray jpegName = m_naming.JpegName(photo);
        return Option::OutputPath(m_folder, jpegName.chopped(4) + m_extension);
    }

private:
    QByteArray m_folder;
    QByteArray m_extension;
    const Option &m_naming;
};

} // namespace

QByteArray FolderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, OutputFormat format, const QByteArray &outputDir,
                              const Option &naming)
{
    QList<QByteArray> outputs;
    if (photos.isEmpty())
        return outputs;
    const QByteArray extension = ExtensionOf(format);
    if (format == OutputFormat::OnePdf) {
        const QByteArray folder = outputDir.isEmpty() ? FolderOf(photos.first()) : outputDir;
        const QByteArray pdf = FolderNames(folder, extension, naming).Next(photos.first());
        return QList<QByteArray>(photos.size(), pdf);
    }
    // Names are given out per output folder, in batch order.
    std::map<QByteArray, FolderNames> namesIn;
    outputs.reserve(photos.size());
    for (const QByteArray &photo : photos) {
        const QByteArray folder = outputDir.isEmpty() ? FolderOf(photo) : outputDir;
        const auto names = namesIn.try_emplace(folder, folder, extension, naming).first;
        outputs << names->second.Next(photo);
    }
    return outputs;
}
