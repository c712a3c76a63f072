#pragma once

#include <QByteArray>

class Option;
class PdfLibrary;

// The conversion steps pixvane-convert takes beyond a JPEG file, each with a context of
// the calling thread. Where the engine needs a file on disk for a step, it is a temporary
// file of our own in scratchFolder (the output's folder), gone when the step returns.

// The photo as a PNG file at pngPath; no other file remains.
bool WritePng(Option &engine, const QByteArray &photo, const QByteArray &pngPath, const QByteArray &scratchFolder);

// The photo as the JPEG of a PDF page, in memory.
bool PageJpeg(Option &engine, const QByteArray &photo, const QByteArray &scratchFolder, QByteArray *jpeg);

// Appends a page showing the JPEG to the current document.
bool AddPage(PdfLibrary &pdf, const QByteArray &jpeg, const QByteArray &scratchFolder);
