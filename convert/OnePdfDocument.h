#pragma once

#include "convert/PhotoOutcome.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"

#include <QByteArray>
#include <QList>

// One PDF holding a whole batch's photos: pages are added in batch order as photos finish,
// and the document is written once, at the end or when the batch is stopped, with the
// pages it has by then. A document without a photo page is not written: it would hold only
// the empty page every new document starts with.
class OnePdfDocument
{
public:
    // path: where it is written; namedAfter: the photo whose modification time it takes;
    // layout: the paper of its pages.
    OnePdfDocument(QByteArray path, QByteArray namedAfter, const PageLayout &layout = {});
    ~OnePdfDocument();
    OnePdfDocument(const OnePdfDocument &) = delete;
    OnePdfDocument &operator=(const OnePdfDocument &) = delete;

    // Adds the photo's page; false when no page could be made of the JPEG. The document
    // keeps its own copy.
    bool AddPage(const QByteArray &photo, const QByteArray &jpeg);
    // The photos whose pages the document holds, in order.
    const QList<QByteArray> &PagePhotos() const { return m_pagePhotos; }
    const QByteArray &Path() const { return m_path; }

    // Writes the document. When it cannot be written, the outcome says why and the photos
    // of PagePhotos() were not converted after all. Nothing to write is a success.
    PhotoOutcome Save();

private:
    PdfLibrary m_pdf;
    int m_document = 0;
    QByteArray m_path;
    QByteArray m_namedAfter;
    PageLayout m_layout;
    QList<QByteArray> m_pagePhotos;
};
