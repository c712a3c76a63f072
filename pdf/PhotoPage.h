#pragma once

#include <QByteArray>
#include <QString>

class PdfLibrary;

// Appends a page to the current document of the library that shows the JPEG file over its
// whole surface, sized from the JPEG's pixels and stated resolution (72 dpi where it states
// none): width = pixels / dpi x 72 points. False, and no page left behind, when the JPEG
// cannot be read; the file may be deleted once this returns.
bool AddPhotoPage(PdfLibrary &pdf, const QString &jpegPath);
// The same for a JPEG in memory.
bool AddPhotoPage(PdfLibrary &pdf, const QByteArray &jpeg);
