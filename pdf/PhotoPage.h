#pragma once

#include <QByteArray>
#include <QString>

class PdfLibrary;

// The paper a photo's page is printed on. Sides of 0: the page takes the photo's own size.
// Otherwise the page is of this paper, turned to landscape for a landscape photo, and the
// photo is fitted inside the margin and centred.
struct PageLayout
{
    double shortSide = 0; // points
    double longSide = 0;
    double margin = 0;
};

// Appends a page to the current document of the library that shows the JPEG file over its
// whole surface, sized from the JPEG's pixels and stated resolution (72 dpi where it states
// none): width = pixels / dpi x 72 points. False, and no page left behind, when the JPEG
// cannot be read; the file may be deleted once this returns.
bool AddPhotoPage(PdfLibrary &pdf, const QString &jpegPath, const PageLayout &layout = {});
// The same for a JPEG in memory.
bool AddPhotoPage(PdfLibrary &pdf, const QByteArray &jpeg, const PageLayout &layout = {});
