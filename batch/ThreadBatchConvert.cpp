#include "batch/ThreadBatchConvert.h"

#include "app/Option.h"
#include "convert/FileTime.h"
#include "convert/OutputNames.h"
#include "pdf/PhotoPage.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>
#include <mutex>
#include <system_error>

namespace {

std::mutex holdMutex;
std::shared_ptr<const ThreadBatchConvert::PhotoHold> photoHold; // guarded by holdMutex
std::atomic<bool> holdInstalled{false};

void HoldBeforeConverting(const QString &photo)
{
    if (!holdInstalled.load(std::memory_order_acquire))
        return;
    std::shared_ptr<const ThreadBatchConvert::PhotoHold> hold;
    {
        std::lock_guard lock(holdMutex);
        hold = photoHold;
    }
    // Called without the lock, so the hold may block while another one is installed.
    if (hold)
        (*hold)(photo);
}

} // namespace

void ThreadBatchConvert::SetPhotoHold(PhotoHold hold)
{
    std::lock_guard lock(holdMutex);
    photoHold = hold ? std::make_shared<const PhotoHold>(std::move(hold)) : nullptr;
    holdInstalled.store(photoHold != nullptr, std::memory_order_release);
}

ThreadBatchConvert::ThreadBatchConvert(bool createSuspended, QObject *progressForm) : FProgressForm(progressForm)
{
    if (!createSuspended)
        start();
}

ThreadBatchConvert::~ThreadBatchConvert()
{
    RequestStop();
    requestInterruption();
    wait();
}

void ThreadBatchConvert::Execute()
{
    OutputNames outputNames(QFile::encodeName(theOption->outputDir), OutputNames::ExtensionOfFormat(theOption->format));
    while (!isInterruptionRequested() && !FStop) {
        if (!theOption->fileList.isEmpty() && !FPause) {
            converting = true;
            const QString entry = theOption->fileList.first();
            const QByteArray photo = QFile::encodeName(entry);
            // A path the 8-bit file-name encoding cannot carry names no file we could open.
            const bool representable = QFile::decodeName(photo) == entry;
            const int format = theOption->format;
            // Every photo takes its name, converted or not, so the names follow the list alone.
            const QByteArray output = outputNames.Next(photo);
            HoldBeforeConverting(entry);
            bool converted = false;
            if (format == 2 || format == 3)
                converted = ConvertToPdf(photo, output, representable);
            else
                converted = representable && theOption->ConvertToFile(photo, output);

            if (converted)
                ++theOption->succeededCount;
            else
                ++theOption->failedCount;
            theOption->fileList.removeFirst();
            if (FProgressForm)
                QCoreApplication::postEvent(FProgressForm, std::make_unique<BatchFileDoneEvent>(converted).release());
            converting = false;
            FFirstItem = false;
        }
        msleep(10);
    }
    // A photo decoded ahead of a stop is let go; its decoding must end while the settings live.
    readAhead = {};
    // A one-PDF batch stopped before its last photo keeps the pages gathered so far.
    if (documentId != 0)
        FinishDocument(false);
}

bool ThreadBatchConvert::ConvertToPdf(const QByteArray &photo, const QByteArray &output, bool representable)
{
    const int format = theOption->format;
    const QByteArray folder = QFile::encodeName(theOption->outputDir);
    if (format == 3 || FFirstItem) {
        if (documentId != 0)
            pdfLibrary.RemoveDocument(documentId);
        documentId = pdfLibrary.NewDocument();
        pdfLibrary.SelectDocument(documentId);
        unsavedPages = 0;
        pdfPath = output; // for one PDF, the first photo's name, which no other took before
        pdfSource = photo; // and its date
    }

    bool converted = false;
    {
        // The JPEG goes from the decoder to the page in memory; the page keeps its own copy.
        QByteArray jpeg;
        std::optional<bool> decoded = TakeReadAhead(photo, &jpeg);
        if (!decoded)
            decoded = representable && theOption->DecodeToJpegBytes(photo, &jpeg);
        StartReadAhead();
        converted = *decoded && documentId != 0 && AddPhotoPage(pdfLibrary, jpeg);
    }

    // The one PDF is finished with the last photo of the list, which is still in it.
    const bool finishing = format == 3 || theOption->fileList.size() == 1;
    if (!finishing) {
        if (converted)
            ++unsavedPages;
        return converted;
    }
    const bool saved = FinishDocument(converted);
    return converted && saved;
}

void ThreadBatchConvert::StartReadAhead()
{
    readAhead = {};
    readAheadPhoto.clear();
    if (FStop || FPause || isInterruptionRequested() || theOption->fileList.size() < 2)
        return;
    const QString entry = theOption->fileList.at(1);
    const QByteArray photo = QFile::encodeName(entry);
    if (QFile::decodeName(photo) != entry)
        return;
    // The settings as this photo's own conversion would take them.
    const int quality = qBound(1, theOption->quality, 100);
    const bool keepExif = theOption->exif;
    const Option *engine = theOption;
    try {
        readAhead = std::async(std::launch::async, [engine, photo, quality, keepExif] {
            ReadAhead result;
            result.decoded = engine->PhotoJpegBytes(photo, quality, keepExif, &result.jpeg, &result.decoderUsed);
            return result;
        });
        readAheadPhoto = photo;
    } catch (const std::system_error &) {
        // decoded in its turn then
    }
}

std::optional<bool> ThreadBatchConvert::TakeReadAhead(const QByteArray &photo, QByteArray *jpeg)
{
    if (!readAhead.valid())
        return std::nullopt;
    ReadAhead early = readAhead.get();
    const bool forThisPhoto = readAheadPhoto == photo;
    readAheadPhoto.clear();
    if (!forThisPhoto)
        return std::nullopt;
    // As its own conversion would have: the decoder clamps the stored quality.
    if (early.decoderUsed)
        theOption->quality = qBound(1, theOption->quality, 100);
    *jpeg = std::move(early.jpeg);
    return early.decoded;
}

bool ThreadBatchConvert::FinishDocument(bool withCurrentPhoto)
{
    bool saved = false;
    pdfLibrary.SelectDocument(documentId);
    // A document without a photo page is not written: it would hold only the placeholder.
    if (unsavedPages > 0 || withCurrentPhoto) {
        pdfLibrary.DeletePages(1, 1);
        saved = pdfLibrary.SaveToFile(QFile::decodeName(pdfPath));
        if (saved)
            CopyModificationTime(pdfSource, pdfPath);
    }
    pdfLibrary.RemoveDocument(pdfLibrary.SelectedDocument());
    documentId = 0;
    if (!saved) {
        // Their pages are lost with the document, so they were not converted after all.
        theOption->succeededCount -= unsavedPages;
        theOption->failedCount += unsavedPages;
    }
    unsavedPages = 0;
    return saved;
}
