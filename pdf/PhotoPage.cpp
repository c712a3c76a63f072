#include "pdf/PhotoPage.h"

#include "pdf/PdfLibrary.h"

#include <functional>

namespace {

bool AddPage(PdfLibrary &pdf, const std::function<int()> &addImage)
{
    const int page = pdf.NewPage();
    pdf.SelectPage(page);
    const int image = addImage();
    if (image == 0 || !pdf.SelectImage(image)) {
        pdf.DeletePages(page, 1); // nothing is drawn on it yet, so it can still go
        return false;
    }
    double horizontalDpi = pdf.ImageHorizontalResolution();
    double verticalDpi = pdf.ImageVerticalResolution();
    if (horizontalDpi == 0)
        horizontalDpi = 72;
    if (verticalDpi == 0)
        verticalDpi = 72;
    const double width = pdf.ImageWidth() / horizontalDpi * 72;
    const double height = pdf.ImageHeight() / verticalDpi * 72;
    const bool drawn = pdf.SetPageDimensions(width, height) && pdf.SetOrigin(1) && pdf.DrawImage(0, 0, width, height);
    pdf.ReleaseImage(image);
    if (!drawn)
        pdf.DeletePages(page, 1); // goes unless something was already drawn on it
    return drawn;
}

} // namespace

bool AddPhotoPage(PdfLibrary &pdf, const QString &jpegPath)
{
    return AddPage(pdf, [&] { return pdf.AddImageFromFile(jpegPath); });
}

bool AddPhotoPage(PdfLibrary &pdf, const QByteArray &jpeg)
{
    return AddPage(pdf, [&] { return pdf.AddImageFromMemory(jpeg); });
}
