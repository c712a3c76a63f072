/*
 * Adds one page per photo to the library's current document. A new page is appended and selected,
 * the image is added, and the page is sized from the image or the layout. The image is then drawn
 * and its id released. Both AddPhotoPage overloads share AddPage and differ only in how the image
 * is added.
 */
#include "pdf/PhotoPage.h"

#include "pdf/PdfLibrary.h"

#include <algorithm>
#include <functional>

namespace {

bool AddPage(PdfLibrary &pdf, const PageLayout &layout, const std::function<int()> &addImage)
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
    // At 300 dpi, a 3000-pixel-wide photo is 3000 / 300 x 72 = 720 points wide.
    double width = pdf.ImageWidth() / horizontalDpi * 72;
    double height = pdf.ImageHeight() / verticalDpi * 72;
    double pageWidth = width;
    double pageHeight = height;
    double left = 0;
    double top = 0;
    if (layout.shortSide > 0 && layout.longSide > 0 && width > 0 && height > 0) {
        const bool landscape = width > height;
        pageWidth = landscape ? layout.longSide : layout.shortSide;
        pageHeight = landscape ? layout.shortSide : layout.longSide;
        // The smaller ratio keeps both sides inside the margins without distortion. For a 720 x
        // 540 photo on landscape 842 x 595 paper with a 36-point margin, min(770/720, 523/540)
        // gives about 0.968.
        const double scale =
            std::min((pageWidth - 2 * layout.margin) / width, (pageHeight - 2 * layout.margin) / height);
        width *= scale;
        height *= scale;
        left = (pageWidth - width) / 2;
        top = (pageHeight - height) / 2;
    }
    const bool drawn =
        pdf.SetPageDimensions(pageWidth, pageHeight) && pdf.SetOrigin(1) && pdf.DrawImage(left, top, width, height);
    pdf.ReleaseImage(image);
    if (!drawn)
        pdf.DeletePages(page, 1); // goes unless something was already drawn on it
    return drawn;
}

} // namespace

bool AddPhotoPage(PdfLibrary &pdf, const QString &jpegPath, const PageLayout &layout)
{
    return AddPage(pdf, layout, [&] { return pdf.AddImageFromFile(jpegPath); });
}

bool AddPhotoPage(PdfLibrary &pdf, const QByteArray &jpeg, const PageLayout &layout)
{
    return AddPage(pdf, layout, [&] { return pdf.AddImageFromMemory(jpeg); });
}
