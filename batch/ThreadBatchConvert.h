#pragma once

#include "pdf/PdfLibrary.h"

#include <QByteArray>
#include <QEvent>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <optional>

class QObject;

// Posted by the worker for every photo it has handled, in the order handled; stands in
// for the window message WM_BATCH_FILE_DONE (WM_USER + 7 = 1031), whose wParam was the
// success flag. Its event type carries the same number.
class BatchFileDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type WM_BATCH_FILE_DONE = QEvent::Type(1031);
    static_assert(WM_BATCH_FILE_DONE > QEvent::User && WM_BATCH_FILE_DONE < QEvent::MaxUser);

    explicit BatchFileDoneEvent(bool converted) : QEvent(WM_BATCH_FILE_DONE), converted(converted) {}

    const bool converted;
};

// Converts the photos of theOption->fileList from its front, one at a time, into
// theOption->format, counting successes and failures in theOption and posting one
// BatchFileDoneEvent per photo to the progress dialog. It idles when the list is empty
// and ends only when asked: RequestStop, then requestInterruption, then wait.
class ThreadBatchConvert final : public QThread
{
public:
    // The receiver is not owned and must outlive the thread.
    ThreadBatchConvert(bool createSuspended, QObject *progressForm);
    ~ThreadBatchConvert() override;

    void SetPause(bool pause) { FPause = pause; }
    void RequestStop() { FStop = true; }
    // Whether a photo's conversion has begun and not yet been reported.
    bool IsConverting() const { return converting; }

    // Called on the worker thread with each photo's path just before it is converted, so
    // a test can hold a conversion back until it is ready to act on it. Tests only; an
    // empty function removes it. Every worker calls the one installed at that moment.
    using PhotoHold = std::function<void(const QString &photo)>;
    static void SetPhotoHold(PhotoHold hold);

protected:
    void run() override { Execute(); }

private:
    void Execute();
    bool ConvertToPdf(const QByteArray &photo, const QByteArray &output, bool representable);
    bool FinishDocument(bool withCurrentPhoto);
    // The JPEG of the photo after the current one, decoded while the current page is added.
    void StartReadAhead();
    // Whether the photo read ahead, when it is this one, was decoded (its JPEG in jpeg);
    // nothing when no read-ahead is this photo's.
    std::optional<bool> TakeReadAhead(const QByteArray &photo, QByteArray *jpeg);

    std::atomic<bool> FStop{false};
    std::atomic<bool> FPause{false};
    QObject *const FProgressForm;
    bool FFirstItem = true;
    std::atomic<bool> converting{false};

    // PDF output. Used on the worker thread only.
    PdfLibrary pdfLibrary;
    QByteArray pdfPath;
    QByteArray pdfSource; // the photo whose name and date the document takes
    int documentId = 0;
    // Photos counted as converted whose page sits in the unsaved one-PDF document: if that
    // document cannot be saved they were not converted after all.
    int unsavedPages = 0;
    // Pages' JPEGs carry nothing out of the process until added, so the next photo may be
    // decoded early; its result is used only when that photo comes up.
    QByteArray readAheadPhoto;
    struct ReadAhead
    {
        bool decoded = false;
        QByteArray jpeg;
        bool decoderUsed = false;
    };
    std::future<ReadAhead> readAhead;
};
