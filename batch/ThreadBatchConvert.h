#pragma once

#include "convert/BatchRun.h"
#include "convert/ConvertSettings.h"

#include <QEvent>
#include <QHash>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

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

// What a batch is converted with, handed over by the page that starts it; a setting
// changed meanwhile cannot reach the batch.
struct BatchOrder
{
    ConvertSettings settings;
    // The folder each queued photo was added from, for keeping folder trees.
    QHash<QString, QString> addedFrom;
    // Photos converted at once.
    int jobs = 1;
};

// Converts the photos of its queue, theOption->fileList, through the batch runner with the
// settings of its order. Photos leave the queue from its front as they are reported, in
// list order, and one BatchFileDoneEvent per photo goes to the progress dialog. It idles
// when the queue is empty and ends only when asked: RequestStop, then requestInterruption,
// then wait; Totals() then tells what became of the photos.
class ThreadBatchConvert final : public QThread
{
public:
    // The receiver is not owned and must outlive the thread.
    ThreadBatchConvert(bool createSuspended, QObject *progressForm, BatchOrder order);
    ~ThreadBatchConvert() override;

    void SetPause(bool pause) { FPause = pause; }
    void RequestStop() { FStop = true; }

    // Read once the thread has ended.
    const BatchTotals &Totals() const { return m_totals; }

    // Called on a converting thread with each photo's path just before it is converted, so
    // a test can hold a conversion back until it is ready to act on it. Tests only; an
    // empty function removes it. Every worker calls the one installed at that moment.
    using PhotoHold = std::function<void(const QString &photo)>;
    static void SetPhotoHold(PhotoHold hold);

protected:
    void run() override { Execute(); }

private:
    void Execute();
    // Runs the photos queued now, to their end or a stop.
    void RunQueue();

    std::atomic<bool> FStop{false};
    std::atomic<bool> FPause{false};
    QObject *const FProgressForm;
    const BatchOrder m_order;
    BatchTotals m_totals; // the worker thread's until it ends
};
