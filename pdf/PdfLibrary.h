#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// The PDF operations the batch uses, in the shape of a library with a current document,
// page and image, over libharu. Documents, pages and images are numbered: document and
// image ids from 1, pages from 1 within their document; 0 means "none" or failure.
//
// JPEG files are embedded as they are (DCTDecode, never decoded), with their ICC profile
// as the image's colour space. Geometry is in points; the origin is the bottom-left
// corner unless SetOrigin(1) puts it at the top left.
//
// libharu cannot take a page out of a document once it exists, so a page becomes a
// libharu page only when it is sized or drawn on; until then it can be deleted. A
// document's placeholder page (the empty first page a new document has) is such a page.
class PdfLibrary
{
public:
    PdfLibrary();
    ~PdfLibrary();
    PdfLibrary(const PdfLibrary &) = delete;
    PdfLibrary &operator=(const PdfLibrary &) = delete;

    // A document holding one empty page; it becomes the current one only when selected.
    int NewDocument();
    bool SelectDocument(int documentId);
    int SelectedDocument() const { return m_currentDocumentId; }
    bool RemoveDocument(int documentId);

    // Appends a page to the current document; returns its number.
    int NewPage();
    bool SelectPage(int pageNumber);
    int PageCount() const;
    // Removes pages that nothing has been drawn on and that have not been sized; false
    // (and nothing removed) when any page of the range does not exist or already has.
    bool DeletePages(int startPage, int pageCount);

    // Reads a JPEG file into the current document; the file may go away afterwards.
    int AddImageFromFile(const QString &path);
    // The same for JPEG bytes in memory; the document keeps its own copy.
    int AddImageFromMemory(const QByteArray &jpeg);
    bool SelectImage(int imageId);
    int ImageWidth() const;
    int ImageHeight() const;
    // Dots per inch the JPEG states, 0 where it states none.
    double ImageHorizontalResolution() const;
    double ImageVerticalResolution() const;
    // Forgets the image id; what was drawn with it stays on its pages.
    bool ReleaseImage(int imageId);

    bool SetPageDimensions(double width, double height);
    // 1: top-left origin, y downwards; 0: bottom-left origin, y upwards.
    bool SetOrigin(int origin);
    // Draws the current image stretched over the rectangle of the current page.
    bool DrawImage(double left, double top, double width, double height);

    // Writes the current document; the file at path is replaced only by a complete PDF.
    // systemError, when given, receives the system's error number of a failed write.
    bool SaveToFile(const QString &path, int *systemError = nullptr);

private:
    struct Document;
    struct Image;
    struct Page;
    Document *Current() const;
    const Image *CurrentImage() const;
    bool MaterializeCurrentPage();
    static bool SetMediaBox(Document &document, const Page &page);

    std::map<int, std::unique_ptr<Document>> m_documents;
    int m_currentDocumentId = 0;
    int m_nextDocumentId = 1;
    int m_nextImageId = 1;
};
