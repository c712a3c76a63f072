/*
 * Thin wrappers that hand each step to the engine or the PDF library; PageJpeg also fails when
 * decoding gives no bytes.
 */
#include "cli/PhotoSteps.h"

#include "app/Option.h"
#include "pdf/PhotoPage.h"

bool WritePng(Option &engine, const QByteArray &photo, const QByteArray &pngPath)
{
    return engine.ConvertToPng(photo, pngPath);
}

bool PageJpeg(Option &engine, const QByteArray &photo, QByteArray *jpeg)
{
    return engine.DecodeToJpegBytes(photo, jpeg) && !jpeg->isEmpty();
}

bool AddPage(PdfLibrary &pdf, const QByteArray &jpeg)
{
    return AddPhotoPage(pdf, jpeg);
}
