#include "convert/OutputNames.h"

#include "convert/FileNames.h"
#include "convert/OutputFormat.h"

#include <utility>

QByteArray ExtensionOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Jpeg:
        return ".jpg";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Webp:
        return ".webp";
    case OutputFormat::Avif:
        return ".avif";
    case OutputFormat::OnePdf:
    case OutputFormat::PdfEach:
        break;
    }
    return ".pdf";
}

OutputNames::OutputNames(QByteArray folder, QByteArray extension)
    : m_folder(std::move(folder)), m_extension(std::move(extension))
{}

void OutputNames::Keep(const QByteArray &fileName)
{
    m_given.insert(PathText(fileName).toCaseFolded());
}

QByteArray OutputNames::Next(const QByteArray &photo, const QByteArray &extension)
{
    const QByteArray stem = WithExtension(photo, "");
    const QByteArray &ending = extension.isEmpty() ? m_extension : extension;
    QByteArray name = stem + ending;
    for (int number = 2; m_given.contains(PathText(name).toCaseFolded()); ++number)
        name = stem + " (" + QByteArray::number(number) + ")" + ending;
    m_given.insert(PathText(name).toCaseFolded());
    return JoinPath(m_folder, name);
}
