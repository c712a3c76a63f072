#include "pdf/PdfLibrary.h"

#include "pdf/JpegInfo.h"

#include "convert/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hpdf.h>

namespace {

struct HpdfDocFree
{
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};
using HpdfDocPtr = std::unique_ptr<_HPDF_Doc_Rec, HpdfDocFree>;

// libharu calls this instead of aborting; the failing call then returns an error status
// or a null handle, which the caller checks. The last error is kept for inspection.
void RecordError(HPDF_STATUS errorNumber, HPDF_STATUS detailNumber, void *userData)
{
    auto *lastError = static_cast<HPDF_STATUS *>(userData);
    *lastError = errorNumber;
    Q_UNUSED(detailNumber);
}

// A4, the size of a page that nobody sized.
constexpr double kDefaultPageWidth = 595.276;
constexpr double kDefaultPageHeight = 841.89;

// HPDF_Page_SetWidth refuses pages beyond 14400 points (200 inches, an old Acrobat limit),
// yet a 200-megapixel photo at 72 dpi is 16320 points tall and readers show it well. The
// box is set directly instead, up to the largest number libharu writes.
constexpr double kMaxPageSide = HPDF_LIMIT_MAX_REAL;

// The trailer libharu writes last; a file without it was cut short (for example a full
// disk that only shows when the stream is closed, which libharu does not check).
bool EndsWithTrailer(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char tail[16];
    struct stat status = {};
    const bool read = ::fstat(fd, &status) == 0 && status.st_size >= 16
                      && ::pread(fd, tail, sizeof tail, status.st_size - 16) == ssize_t(sizeof tail);
    ::close(fd);
    return read && QByteArray::fromRawData(tail, sizeof tail).contains("%%EOF");
}

} // namespace

struct PdfLibrary::Image
{
    HPDF_Image handle = nullptr;
    JpegInfo info;
};

struct PdfLibrary::Page
{
    HPDF_Page handle = nullptr; // null until sized or drawn on
    double width = kDefaultPageWidth;
    double height = kDefaultPageHeight;
};

struct PdfLibrary::Document
{
    HPDF_STATUS lastError = HPDF_OK;
    HpdfDocPtr doc;
    std::vector<Page> pages;
    std::map<int, Image> images;
    int currentPage = 0;
    int currentImage = 0;
    bool originTopLeft = false;

    // A failed libharu call leaves the document in an error state that makes every later
    // call fail; clear it so the document stays usable, and report the failure.
    bool Check(bool succeeded)
    {
        if (!succeeded || lastError != HPDF_OK) {
            HPDF_ResetError(doc.get());
            lastError = HPDF_OK;
            return false;
        }
        return true;
    }
};

PdfLibrary::PdfLibrary() = default;
PdfLibrary::~PdfLibrary() = default;

PdfLibrary::Document *PdfLibrary::Current() const
{
    const auto found = m_documents.find(m_currentDocumentId);
    return found == m_documents.end() ? nullptr : found->second.get();
}

const PdfLibrary::Image *PdfLibrary::CurrentImage() const
{
    const Document *document = Current();
    if (!document)
        return nullptr;
    const auto found = document->images.find(document->currentImage);
    return found == document->images.end() ? nullptr : &found->second;
}

int PdfLibrary::NewDocument()
{
    auto document = std::make_unique<Document>();
    document->doc.reset(HPDF_New(RecordError, &document->lastError));
    if (!document->doc)
        return 0;
    document->pages.emplace_back(); // the placeholder page
    const int id = m_nextDocumentId++;
    m_documents.emplace(id, std::move(document));
    return id;
}

bool PdfLibrary::SelectDocument(int documentId)
{
    if (!m_documents.count(documentId))
        return false;
    m_currentDocumentId = documentId;
    return true;
}

bool PdfLibrary::RemoveDocument(int documentId)
{
    if (!m_documents.erase(documentId))
        return false;
    if (m_currentDocumentId == documentId)
        m_currentDocumentId = 0;
    return true;
}

int PdfLibrary::NewPage()
{
    Document *document = Current();
    if (!document)
        return 0;
    document->pages.emplace_back();
    document->currentPage = int(document->pages.size());
    return document->currentPage;
}

bool PdfLibrary::SelectPage(int pageNumber)
{
    Document *document = Current();
    if (!document || pageNumber < 1 || pageNumber > int(document->pages.size()))
        return false;
    document->currentPage = pageNumber;
    return true;
}

int PdfLibrary::PageCount() const
{
    const Document *document = Current();
    return document ? int(document->pages.size()) : 0;
}

bool PdfLibrary::DeletePages(int startPage, int pageCount)
{
    Document *document = Current();
    if (!document || pageCount < 1 || startPage < 1 || startPage + pageCount - 1 > int(document->pages.size()))
        return false;
    const auto first = document->pages.begin() + (startPage - 1);
    const auto last = first + pageCount;
    for (auto page = first; page != last; ++page) {
        if (page->handle)
            return false;
    }
    document->pages.erase(first, last);
    if (document->currentPage >= startPage + pageCount)
        document->currentPage -= pageCount;
    else if (document->currentPage >= startPage)
        document->currentPage = 0;
    return true;
}

int PdfLibrary::AddImageFromFile(const QString &path)
{
    if (!Current())
        return 0;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return 0;
    return AddImageFromMemory(file.readAll());
}

int PdfLibrary::AddImageFromMemory(const QByteArray &jpeg)
{
    Document *document = Current();
    if (!document)
        return 0;
    const std::optional<JpegInfo> info = ReadJpegInfo(jpeg);
    if (!info)
        return 0;

    // libharu copies the bytes into the document as they are: the page keeps the JPEG's
    // own compressed data, never decoded pixels.
    HPDF_Image handle = HPDF_LoadJpegImageFromMem(
        document->doc.get(), reinterpret_cast<const HPDF_BYTE *>(jpeg.constData()), HPDF_UINT(jpeg.size()));
    if (!document->Check(handle != nullptr))
        return 0;

    if (!info->iccProfile.isEmpty()) {
        // libharu 2.3 has no call for an ICC-based image colour space, but its object
        // layer does: an ICC stream [/ICCBased <<N, Alternate>> stream] set as the image's
        // ColorSpace. Without it viewers would take the wide-gamut pixels for sRGB.
        HPDF_Doc doc = document->doc.get();
        HPDF_Dict iccStream = HPDF_DictStream_New(doc->mmgr, doc->xref);
        HPDF_Array colourSpace = iccStream ? HPDF_Array_New(doc->mmgr) : nullptr;
        const char *alternate = info->components == 1   ? "DeviceGray"
                                : info->components == 4 ? "DeviceCMYK"
                                                        : "DeviceRGB";
        const bool attached =
            colourSpace && HPDF_Dict_AddNumber(iccStream, "N", info->components) == HPDF_OK
            && HPDF_Dict_AddName(iccStream, "Alternate", alternate) == HPDF_OK
            && HPDF_Stream_Write(iccStream->stream, reinterpret_cast<const HPDF_BYTE *>(info->iccProfile.constData()),
                                 HPDF_UINT(info->iccProfile.size()))
                   == HPDF_OK
            && HPDF_Array_AddName(colourSpace, "ICCBased") == HPDF_OK
            && HPDF_Array_Add(colourSpace, iccStream) == HPDF_OK
            && HPDF_Image_SetColorSpace(handle, colourSpace) == HPDF_OK;
        // The image keeps its device colour space when this fails; the photo is still shown.
        document->Check(attached);
    }

    const int id = m_nextImageId++;
    document->images.emplace(id, Image{handle, *info});
    return id;
}

bool PdfLibrary::SelectImage(int imageId)
{
    Document *document = Current();
    if (!document || !document->images.count(imageId))
        return false;
    document->currentImage = imageId;
    return true;
}

int PdfLibrary::ImageWidth() const
{
    const Image *image = CurrentImage();
    return image ? image->info.width : 0;
}

int PdfLibrary::ImageHeight() const
{
    const Image *image = CurrentImage();
    return image ? image->info.height : 0;
}

double PdfLibrary::ImageHorizontalResolution() const
{
    const Image *image = CurrentImage();
    return image ? image->info.horizontalDpi : 0;
}

double PdfLibrary::ImageVerticalResolution() const
{
    const Image *image = CurrentImage();
    return image ? image->info.verticalDpi : 0;
}

bool PdfLibrary::ReleaseImage(int imageId)
{
    Document *document = Current();
    if (!document || !document->images.erase(imageId))
        return false;
    if (document->currentImage == imageId)
        document->currentImage = 0;
    return true;
}

bool PdfLibrary::MaterializeCurrentPage()
{
    Document *document = Current();
    if (!document || document->currentPage < 1)
        return false;
    Page &page = document->pages[document->currentPage - 1];
    if (page.handle)
        return true;
    // Keep libharu's page order equal to ours: insert before the next page that exists.
    HPDF_Page following = nullptr;
    for (auto next = document->pages.begin() + document->currentPage; next != document->pages.end(); ++next) {
        if (next->handle) {
            following = next->handle;
            break;
        }
    }
    HPDF_Page handle = following ? HPDF_InsertPage(document->doc.get(), following) : HPDF_AddPage(document->doc.get());
    if (!document->Check(handle != nullptr))
        return false;
    page.handle = handle;
    return SetMediaBox(*document, page);
}

bool PdfLibrary::SetMediaBox(Document &document, const Page &page)
{
    return document.Check(HPDF_Page_SetBoxValue(page.handle, "MediaBox", 2, HPDF_REAL(page.width)) == HPDF_OK
                          && HPDF_Page_SetBoxValue(page.handle, "MediaBox", 3, HPDF_REAL(page.height)) == HPDF_OK);
}

bool PdfLibrary::SetPageDimensions(double width, double height)
{
    Document *document = Current();
    if (!document || document->currentPage < 1 || !(width > 0) || !(height > 0) || width > kMaxPageSide
        || height > kMaxPageSide)
        return false;
    Page &page = document->pages[document->currentPage - 1];
    page.width = width;
    page.height = height;
    if (!page.handle)
        return MaterializeCurrentPage();
    return SetMediaBox(*document, page);
}

bool PdfLibrary::SetOrigin(int origin)
{
    Document *document = Current();
    if (!document || (origin != 0 && origin != 1))
        return false;
    document->originTopLeft = origin == 1;
    return true;
}

bool PdfLibrary::DrawImage(double left, double top, double width, double height)
{
    Document *document = Current();
    const Image *image = CurrentImage();
    if (!document || !image || !MaterializeCurrentPage())
        return false;
    const Page &page = document->pages[document->currentPage - 1];
    const double bottom = document->originTopLeft ? page.height - top - height : top;
    return document->Check(HPDF_Page_DrawImage(page.handle, image->handle, HPDF_REAL(left), HPDF_REAL(bottom),
                                               HPDF_REAL(width), HPDF_REAL(height))
                           == HPDF_OK);
}

bool PdfLibrary::SaveToFile(const QString &path, int *systemError)
{
    Document *document = Current();
    if (!document || document->pages.empty())
        return false;
    // Pages never sized or drawn on are still written, as empty pages of the default size.
    const int selectedPage = document->currentPage;
    for (int number = 1; number <= int(document->pages.size()); ++number) {
        document->currentPage = number;
        if (!MaterializeCurrentPage()) {
            document->currentPage = selectedPage;
            return false;
        }
    }
    document->currentPage = selectedPage;

    // Named only once it is whole: a save that fails or is killed leaves nothing behind.
    OutputFile file(path);
    const auto failed = [&](int error) {
        if (systemError)
            *systemError = error != 0 ? error : EIO;
        return false;
    };
    if (!file.isOpen())
        return failed(file.error());
    errno = 0;
    // libharu reports only that its stream failed; the system's reason is still in errno.
    if (!document->Check(HPDF_SaveToFile(document->doc.get(), file.writePath().constData()) == HPDF_OK)
        || !EndsWithTrailer(file.writePath()))
        return failed(errno);
    return file.commit() || failed(file.error());
}
