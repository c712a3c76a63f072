#include "cli/OutputPlan.h"

#include "app/Option.h"

QByteArray FolderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, OutputFormat format, const QByteArray &outputDir,
                              const Option &naming)
{
    QList<QByteArray> outputs;
    outputs.reserve(photos.size());
    for (const QByteArray &photo : photos) {
        const QByteArray folder = outputDir.isEmpty() ? FolderOf(photo) : outputDir;
        switch (format) {
        case OutputFormat::Jpeg:
            outputs << Option::OutputPath(folder, naming.JpegName(photo));
            break;
        case OutputFormat::Png:
            outputs << Option::PngPathFor(Option::OutputPath(folder, naming.JpegName(photo)));
            break;
        case OutputFormat::OnePdf:
            outputs << (outputs.isEmpty() ? Option::OutputPath(folder, naming.PdfName(photo)) : outputs.first());
            break;
        case OutputFormat::PdfEach:
            outputs << Option::OutputPath(folder, naming.PdfName(photo));
            break;
        }
    }
    return outputs;
}
