/*
 * Runs the batch worker's loop. It polls the shared queue, builds a plan from a copy of it and
 * hands the plan to the batch runner, with callbacks for stop, pause and the test hold. Each
 * reported photo is removed from the queue's front and announced to the progress dialog by a
 * posted event, and each run's totals are added to the thread's own. A process-wide hold, set by
 * tests, is read under a mutex and called outside it.
 */
#include "batch/ThreadBatchConvert.h"

#include "app/Option.h"
#include "convert/FileNames.h"
#include "convert/OutputPlan.h"

#include <QCoreApplication>

#include <memory>
#include <mutex>
#include <utility>

namespace {

std::mutex holdMutex;
std::shared_ptr<const ThreadBatchConvert::PhotoHold> photoHold; // guarded by holdMutex
// Lets workers skip the mutex entirely while no hold is installed.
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
    // Shared, so a worker still calling the old hold keeps it alive while a new one replaces it.
    photoHold = hold ? std::make_shared<const PhotoHold>(std::move(hold)) : nullptr;
    // The release store pairs with the acquire load in HoldBeforeConverting, so a worker that sees
    // true also sees the new hold.
    holdInstalled.store(photoHold != nullptr, std::memory_order_release);
}

ThreadBatchConvert::ThreadBatchConvert(bool createSuspended, QObject *progressForm, BatchOrder order)
    : FProgressForm(progressForm), m_order(std::move(order))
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
    // RunQueue returns at a stop or when its copy is done; the sleep keeps an empty or paused
    // queue from spinning.
    while (!isInterruptionRequested() && !FStop) {
        if (!theOption->fileList.isEmpty() && !FPause)
            RunQueue();
        msleep(10);
    }
}

void ThreadBatchConvert::RunQueue()
{
    // A copy: photos added meanwhile wait for the next pass, and the removals in photoDone do not
    // shift the indexes used below.
    const QStringList queued = theOption->fileList;
    BatchPlan plan;
    plan.settings = m_order.settings;
    QList<QByteArray> addedFrom;
    for (qsizetype index = 0; index < queued.size(); ++index) {
        plan.photos << PathBytes(queued[index]);
        // A path whose bytes do not turn back into the same text is marked by its index, so the
        // runner can treat it apart.
        if (PathText(plan.photos.last()) != queued[index])
            plan.unencodable.insert(index);
        // A photo with no recorded origin gets empty bytes.
        addedFrom << PathBytes(m_order.addedFrom.value(queued[index]));
    }
    // Every photo takes its name, converted or not, so the names follow the list alone.
    plan.outputs = PlanOutputs(plan.photos, plan.settings, addedFrom);

    BatchControl control;
    control.jobs = m_order.jobs;
    control.stopAsked = [this] { return FStop || isInterruptionRequested(); };
    control.pause = &FPause;
    control.beforePhoto = [&queued](qsizetype index) { HoldBeforeConverting(queued[index]); };
    BatchReport report;
    report.photoDone = [this](qsizetype, const PhotoOutcome &outcome) {
        // Relies on reports coming in list order, so the front is the photo just reported.
        theOption->fileList.removeFirst();
        if (FProgressForm)
            QCoreApplication::postEvent(FProgressForm,
                                        std::make_unique<BatchFileDoneEvent>(outcome.Converted()).release());
    };
    const BatchTotals totals = RunBatch(plan, control, report);
    m_totals.converted += totals.converted;
    m_totals.failed += totals.failed;
    // The not-converted count is replaced by this run's, while the other totals build up across
    // runs.
    m_totals.notConverted = totals.notConverted;
    m_totals.failures << totals.failures;
    m_totals.scaledToFit << totals.scaledToFit;
}
