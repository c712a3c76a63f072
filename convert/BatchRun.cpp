#include "convert/BatchRun.h"

#include "convert/DecoderLibrary.h"
#include "convert/FileNames.h"
#include "convert/OnePdfDocument.h"
#include "convert/PhotoConversion.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How soon a stop or the end of a pause is seen: the stop flag may be set from a signal
// handler, which cannot notify, so waits look again at this pace.
constexpr auto kLookAgain = 10ms;

struct Outcome
{
    PhotoOutcome outcome;
    QByteArray pageJpeg; // one PDF: the page still to be placed
};

class Run
{
public:
    Run(const BatchPlan &plan, const BatchControl &control)
        : m_plan(plan), m_control(control), m_outcomes(size_t(plan.photos.size())),
          m_finished(size_t(plan.photos.size()), false)
    {}

    void Work()
    {
        std::unique_lock lock(m_mutex);
        while (m_next < m_plan.photos.size() && !Stopping()) {
            if (Paused()) {
                lock.unlock();
                std::this_thread::sleep_for(kLookAgain);
                lock.lock();
                continue;
            }
            // Photos finished ahead of one that takes long wait to be reported, a PDF page's
            // JPEG with them: so many and no more keep every thread busy.
            if (m_next >= m_handedOver + Threads() + 1) {
                m_changed.wait_for(lock, kLookAgain);
                continue;
            }
            const qsizetype index = m_next++;
            lock.unlock();
            if (m_control.beforePhoto)
                m_control.beforePhoto(index);
            Outcome outcome = ConvertOne(index);
            lock.lock();
            m_outcomes[size_t(index)] = std::move(outcome);
            m_finished[size_t(index)] = true;
            m_changed.notify_all();
        }
    }

    // Waits for the photo's outcome and hands it over; none for a photo a stop kept from
    // starting.
    std::optional<Outcome> Take(qsizetype index)
    {
        std::unique_lock lock(m_mutex);
        while (!m_finished[size_t(index)]) {
            if (Stopping() && index >= m_next)
                return std::nullopt;
            m_changed.wait_for(lock, kLookAgain);
        }
        m_handedOver = index + 1;
        m_changed.notify_all();
        return std::move(m_outcomes[size_t(index)]);
    }

    int Threads() const { return int(qMin<qsizetype>(qMax(1, m_control.jobs), m_plan.photos.size())); }

private:
    bool Stopping() const { return m_control.stopAsked && m_control.stopAsked(); }
    bool Paused() const { return m_control.pause && m_control.pause->load(); }

    Outcome ConvertOne(qsizetype index) const
    {
        Outcome result;
        const QByteArray &photo = m_plan.photos[index];
        if (m_plan.unencodable.contains(index))
            result.outcome = PhotoOutcome::Failed(FailureReason::NameNotEncodable);
        else if (m_plan.settings.format == OutputFormat::OnePdf)
            result.outcome = PhotoPageJpeg(m_decoder.handle(), photo, m_plan.settings, &result.pageJpeg);
        else
            result.outcome = ConvertPhoto(m_decoder.handle(), photo, m_plan.outputs[index], m_plan.settings);
        return result;
    }

    const BatchPlan &m_plan;
    const BatchControl &m_control;
    const DecoderLibrary m_decoder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_next = 0; // the next photo to start
    qsizetype m_handedOver = 0; // photos whose outcome was taken
    std::vector<Outcome> m_outcomes;
    std::vector<bool> m_finished;
};

// Writes the one PDF of all photos; when it cannot be written, its photos were not
// converted after all.
void FinishOnePdf(OnePdfDocument &document, BatchTotals &totals, const BatchReport &report)
{
    const PhotoOutcome saved = document.Save();
    if (saved.Converted())
        return;
    const int lost = int(document.PagePhotos().size());
    totals.converted -= lost;
    totals.failed += lost;
    for (const QByteArray &photo : document.PagePhotos())
        totals.failures << FailedPhoto{photo, {FailureReason::DocumentNotSaved, saved.systemError}};
    if (report.runFailure)
        report.runFailure(QStringLiteral("%1: could not be written (%2); its %3 pages are lost")
                              .arg(ShownName(document.Path()), FailureText(saved))
                              .arg(lost));
}

} // namespace

BatchTotals RunBatch(const BatchPlan &plan, const BatchControl &control, const BatchReport &report)
{
    Q_ASSERT(plan.photos.size() == plan.outputs.size());
    BatchTotals totals;
    const qsizetype count = plan.photos.size();
    if (count == 0)
        return totals;

    Run run(plan, control);
    std::vector<std::jthread> workers;
    for (int i = 0; i < run.Threads(); ++i)
        workers.emplace_back([&run] { run.Work(); });

    std::optional<OnePdfDocument> onePdf;
    if (plan.settings.format == OutputFormat::OnePdf)
        onePdf.emplace(plan.outputs.first(), plan.photos.first(),
                       PageLayoutOf(plan.settings.pageSize)); // the first photo's date
    for (qsizetype index = 0; index < count; ++index) {
        std::optional<Outcome> taken = run.Take(index);
        if (!taken) {
            totals.notConverted += int(count - index);
            break;
        }
        Outcome &result = *taken;
        const QByteArray &photo = plan.photos[index];
        if (onePdf && result.outcome.Converted() && !onePdf->AddPage(photo, result.pageJpeg))
            result.outcome = PhotoOutcome::Failed(FailureReason::PageNotPlaced);
        result.pageJpeg.clear(); // the page holds its own copy
        if (result.outcome.Converted()) {
            ++totals.converted;
            if (result.outcome.ScaledToFit())
                totals.scaledToFit << ScaledPhoto{photo, result.outcome.scaledWidth, result.outcome.scaledHeight};
        } else {
            ++totals.failed;
            totals.failures << FailedPhoto{photo, result.outcome};
        }
        if (report.photoDone)
            report.photoDone(index, result.outcome);
    }
    workers.clear(); // joins

    if (onePdf)
        FinishOnePdf(*onePdf, totals, report);
    return totals;
}
