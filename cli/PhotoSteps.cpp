#include "cli/PhotoSteps.h"

#include "app/Option.h"
#include "convert/IntermediateJpeg.h"
#include "pdf/PhotoPage.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

bool WritePng(Option &engine, const QByteArray &photo, const QByteArray &pngPath, const QByteArray &scratchFolder)
{
    const IntermediateJpeg jpeg(scratchFolder);
    if (!jpeg.isValid() || !engine.DecodeToJpeg(photo, jpeg.path()))
        return false;
    const std::unique_ptr<QImage> picture = engine.LoadPictureFile(QFile::decodeName(jpeg.path()));
    QByteArray pngFormat;
    if (!picture || picture->isNull() || engine.FindEncoder("image/png", &pngFormat) < 0)
        return false;
    QSaveFile file(QFile::decodeName(pngPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, pngFormat);
    if (!writer.write(*picture)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool PageJpeg(Option &engine, const QByteArray &photo, const QByteArray &scratchFolder, QByteArray *jpeg)
{
    const IntermediateJpeg file(scratchFolder);
    if (!file.isValid() || !engine.DecodeToJpeg(photo, file.path()))
        return false;
    QFile written(QFile::decodeName(file.path()));
    if (!written.open(QIODevice::ReadOnly))
        return false;
    *jpeg = written.readAll();
    return !jpeg->isEmpty();
}

bool AddPage(PdfLibrary &pdf, const QByteArray &jpeg, const QByteArray &scratchFolder)
{
    const IntermediateJpeg file(scratchFolder);
    if (!file.isValid())
        return false;
    QFile out(QFile::decodeName(file.path()));
    if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
        return false;
    out.close();
    return AddPhotoPage(pdf, QFile::decodeName(file.path()));
}
