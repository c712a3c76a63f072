/*
 * Wraps one PdfLibrary document. The constructor creates it, AddPage appends photo pages and
 * records their photos, Save writes it once, and the destructor removes it from the library.
 */
#include "convert/OnePdfDocument.h"

#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "pdf/PhotoPage.h"

#include <utility>

OnePdfDocument::OnePdfDocument(QByteArray path, QByteArray namedAfter, const PageLayout &layout)
    : m_path(std::move(path)), m_namedAfter(std::move(namedAfter)), m_layout(layout)
{
    m_document = m_pdf.NewDocument();
}

OnePdfDocument::~OnePdfDocument()
{
    if (m_document != 0)
        m_pdf.RemoveDocument(m_document);
}

bool OnePdfDocument::AddPage(const QByteArray &photo, const QByteArray &jpeg)
{
    // A document id of 0 means NewDocument failed. Selecting the document first makes it the one
    // AddPhotoPage draws into.
    if (m_document == 0 || !m_pdf.SelectDocument(m_document) || !AddPhotoPage(m_pdf, jpeg, m_layout))
        return false;
    m_pagePhotos << photo;
    return true;
}

PhotoOutcome OnePdfDocument::Save()
{
    if (m_pagePhotos.isEmpty())
        return {};
    int systemError = 0;
    // Deleting page 1 drops the empty page every new document starts with, so only photo pages are
    // saved.
    if (!m_pdf.SelectDocument(m_document) || !m_pdf.DeletePages(1, 1)
        || !m_pdf.SaveToFile(PathText(m_path), &systemError))
        return PhotoOutcome::WriteFailed(systemError);
    CopyModificationTime(m_namedAfter, m_path);
    return {};
}
