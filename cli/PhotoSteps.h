#pragma once

#include <QByteArray>

class Option;
class PdfLibrary;

// The conversion steps pixvane-convert takes beyond a JPEG file, each with a context of
// the calling thread.

// The photo as a lossless PNG file at pngPath.
bool WritePng(Option &engine, const QByteArray &photo, const QByteArray &pngPath);

// The photo as the JPEG of a PDF page, in memory.
bool PageJpeg(Option &engine, const QByteArray &photo, QByteArray *jpeg);

// Appends a page showing the JPEG to the current document.
bool AddPage(PdfLibrary &pdf, const QByteArray &jpeg);
