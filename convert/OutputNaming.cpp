#include "convert/OutputNames.h"

#include "app/Option.h"

#include <utility>

namespace {

QByteArray FileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The extension runs from the file name's last dot, dot included; empty without a dot.
QByteArray ExtensionOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot < 0 ? QByteArray() : fileName.mid(dot);
}

QByteArray WithNewExtension(const QByteArray &input, const char *extension)
{
    const QByteArray name = FileNameOf(input);
    return name.left(name.size() - ExtensionOf(name).size()) + extension;
}

} // namespace

bool Option::IsHeicFile(const QByteArray &path) const
{
    return ExtensionOf(FileNameOf(path)).toLower() == ".heic";
}

QByteArray Option::JpegName(const QByteArray &input) const
{
    return WithNewExtension(input, ".jpg");
}

QByteArray Option::PdfName(const QByteArray &input) const
{
    return WithNewExtension(input, ".pdf");
}

QByteArray Option::OutputPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray Option::PngPathFor(const QByteArray &jpegPath)
{
    return jpegPath.chopped(qMin<qsizetype>(4, jpegPath.size())) + ".png";
}

OutputNames::OutputNames(QByteArray folder, QByteArray extension)
    : m_folder(std::move(folder)), m_extension(std::move(extension))
{}

QByteArray OutputNames::ExtensionOfFormat(int format)
{
    switch (format) {
    case 0:
        return ".jpg";
    case 1:
        return ".png";
    default:
        return ".pdf";
    }
}

QByteArray OutputNames::Next(const QByteArray &photo)
{
    const QByteArray stem = WithNewExtension(photo, "");
    QByteArray name = stem + m_extension;
    for (int number = 2; m_given.contains(name); ++number)
        name = stem + " (" + QByteArray::number(number) + ")" + m_extension;
    m_given.insert(name);
    return Option::OutputPath(m_folder, name);
}

QByteArrayList OutputNames::ForBatch(const QByteArray &folder, const QByteArray &extension,
                                     const QByteArrayList &photos)
{
    OutputNames names(folder, extension);
    QByteArrayList paths;
    paths.reserve(photos.size());
    for (const QByteArray &photo : photos)
        paths.append(names.Next(photo));
    return paths;
}
