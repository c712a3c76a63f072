#include "app/Option.h"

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
