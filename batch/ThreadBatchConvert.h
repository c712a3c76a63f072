#pragma once

#include "convert/ConvertSettings.h"
#include "convert/OnePdfDocument.h"
#include "convert/PhotoOutcome.h"

#include <QByteArray>
#include <QEvent>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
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
// theOption->format, counting successes and failures (with their reasons) in theOption and
// posting one BatchFileDoneEvent per photo to the progress dialog. The settings are taken
// from the context when it starts; each photo goes through the conversion core. It idles
// when the list is empty and ends only when asked: RequestStop, then requestInterruption,
// then wait.
class ThreadBatchConvert final : public QThread
{
public:
    // The receiver is not owned and must outlive the thread.
    ThreadBatchConvert(bool createSuspended, QObject *progressForm);
    ~ThreadBatchConvert() override;

    void SetPause(bool pause) { FPause = pause; }
    void RequestStop() { FStop = true; }

    // Called on the worker thread with each photo's path just before it is converted, so
    // a test can hold a conversion back until it is ready to act on it. Tests only; an
    // empty function removes it. Every worker calls the one installed at that moment.
    using PhotoHold = std::function<void(const QString &photo)>;
    static void SetPhotoHold(PhotoHold hold);

protected:
    void run() override { Execute(); }

private:
    void Execute();
    PhotoOutcome ConvertOne(const QByteArray &photo, const QByteArray &output);
    PhotoOutcome AddToOnePdf(const QByteArray &photo, const QByteArray &output);
    // Writes the one PDF; the photos of its pages count as failed when it cannot be written.
    // withCurrentPhoto: its last page is the current photo's, which the caller counts.
    PhotoOutcome FinishOnePdf(bool withCurrentPhoto);
    void Count(const QByteArray &photo, const PhotoOutcome &outcome);
    // The JPEG of the photo after the current one, decoded while the current page is added.
    void StartReadAhead();
    // The read-ahead's outcome and JPEG, when it was this photo's.
    std::optional<PhotoOutcome> TakeReadAhead(const QByteArray &photo, QByteArray *jpeg);

    std::atomic<bool> FStop{false};
    std::atomic<bool> FPause{false};
    QObject *const FProgressForm;
    bool FFirstItem = true;

    // Used on the worker thread only.
    ConvertSettings m_settings;
    uint32_t m_decoder = 0;
    std::unique_ptr<OnePdfDocument> m_onePdf;
    // Pages' JPEGs carry nothing out of the process until added, so the next photo may be
    // decoded early; its result is used only when that photo comes up.
    QByteArray m_readAheadPhoto;
    struct ReadAhead
    {
        PhotoOutcome outcome;
        QByteArray jpeg;
    };
    std::future<ReadAhead> m_readAhead;
};
