#include "batch/ThreadBatchConvert.h"

#include "app/Option.h"
#include "convert/FileNames.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoConversion.h"

#include <QCoreApplication>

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
    // The batch's settings, as the list page left them before the progress dialog opened.
    m_settings.format = IsOutputFormat(theOption->format) ? OutputFormat(theOption->format) : OutputFormat::Jpeg;
    m_settings.quality = theOption->quality;
    m_settings.keepExif = theOption->exif;
    m_settings.outputDir = theOption->saveBeside ? QByteArray() : PathBytes(theOption->outputDir);
    m_settings.keepFolderTree = theOption->keepFolderTree;
    m_decoder = theOption->decoderHandle;
    OutputPlan outputs(m_settings);
    while (!isInterruptionRequested() && !FStop) {
        if (!theOption->fileList.isEmpty() && !FPause) {
            const QString entry = theOption->fileList.first();
            const QByteArray photo = PathBytes(entry);
            // Every photo takes its name, converted or not, so the names follow the list alone.
            const QByteArray output = outputs.Next(photo, PathBytes(theOption->addedFrom.value(entry)));
            HoldBeforeConverting(entry);
            const PhotoOutcome outcome = PathText(photo) == entry
                                             ? ConvertOne(photo, output)
                                             : PhotoOutcome::Failed(FailureReason::NameNotEncodable);
            Count(photo, outcome);
            theOption->fileList.removeFirst();
            if (FProgressForm)
                QCoreApplication::postEvent(FProgressForm,
                                            std::make_unique<BatchFileDoneEvent>(outcome.Converted()).release());
            FFirstItem = false;
        }
        msleep(10);
    }
    // A photo decoded ahead of a stop is let go.
    m_readAhead = {};
    // A one-PDF batch stopped before its last photo keeps the pages gathered so far.
    if (m_onePdf)
        FinishOnePdf(false);
    theOption->notConvertedCount = int(theOption->fileList.size());
}

void ThreadBatchConvert::Count(const QByteArray &photo, const PhotoOutcome &outcome)
{
    if (outcome.Converted()) {
        ++theOption->succeededCount;
        return;
    }
    ++theOption->failedCount;
    theOption->failedPhotos << FailedPhoto{photo, outcome};
}

PhotoOutcome ThreadBatchConvert::ConvertOne(const QByteArray &photo, const QByteArray &output)
{
    if (m_settings.format != OutputFormat::OnePdf)
        return ConvertPhoto(m_decoder, photo, output, m_settings);

    if (FFirstItem)
        m_onePdf = std::make_unique<OnePdfDocument>(output, photo); // named after the first photo, with its date
    QByteArray jpeg;
    std::optional<PhotoOutcome> outcome = TakeReadAhead(photo, &jpeg);
    if (!outcome)
        outcome = PhotoPageJpeg(m_decoder, photo, m_settings, &jpeg);
    StartReadAhead();
    if (outcome->Converted() && !(m_onePdf && m_onePdf->AddPage(photo, jpeg)))
        outcome = PhotoOutcome::Failed(FailureReason::PageNotPlaced);
    jpeg.clear(); // the page holds its own copy

    // The one PDF is finished with the last photo of the list, which is still in it.
    if (m_onePdf && theOption->fileList.size() == 1) {
        const PhotoOutcome saved = FinishOnePdf(outcome->Converted());
        if (outcome->Converted() && !saved.Converted())
            outcome = PhotoOutcome{FailureReason::DocumentNotSaved, saved.systemError};
    }
    return *outcome;
}

PhotoOutcome ThreadBatchConvert::FinishOnePdf(bool withCurrentPhoto)
{
    const std::unique_ptr<OnePdfDocument> document = std::move(m_onePdf);
    const PhotoOutcome saved = document->Save();
    if (saved.Converted())
        return saved;
    // Their pages are lost with the document, so they were not converted after all; the
    // current photo is counted by the caller.
    QList<QByteArray> counted = document->PagePhotos();
    if (withCurrentPhoto)
        counted.removeLast();
    for (const QByteArray &photo : std::as_const(counted)) {
        --theOption->succeededCount;
        ++theOption->failedCount;
        theOption->failedPhotos << FailedPhoto{photo, {FailureReason::DocumentNotSaved, saved.systemError}};
    }
    return saved;
}

void ThreadBatchConvert::StartReadAhead()
{
    m_readAhead = {};
    m_readAheadPhoto.clear();
    if (FStop || FPause || isInterruptionRequested() || theOption->fileList.size() < 2)
        return;
    const QString entry = theOption->fileList.at(1);
    const QByteArray photo = PathBytes(entry);
    if (PathText(photo) != entry)
        return;
    try {
        m_readAhead = std::async(std::launch::async, [decoder = m_decoder, settings = m_settings, photo] {
            ReadAhead result;
            result.outcome = PhotoPageJpeg(decoder, photo, settings, &result.jpeg);
            return result;
        });
        m_readAheadPhoto = photo;
    } catch (const std::system_error &) {
        // decoded in its turn then
    }
}

std::optional<PhotoOutcome> ThreadBatchConvert::TakeReadAhead(const QByteArray &photo, QByteArray *jpeg)
{
    if (!m_readAhead.valid())
        return std::nullopt;
    ReadAhead early = m_readAhead.get();
    const bool forThisPhoto = m_readAheadPhoto == photo;
    m_readAheadPhoto.clear();
    if (!forThisPhoto)
        return std::nullopt;
    *jpeg = std::move(early.jpeg);
    return early.outcome;
}
