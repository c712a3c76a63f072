/*
 * Converts a batch of photos on several worker threads while the calling thread collects the
 * results in batch order. Workers share one Run object: under its mutex each claims the next
 * unclaimed index, converts without the lock, then stores the outcome in that index's slot and
 * wakes the collector. ConvertPhotos waits on each index in turn with Take, adds a single-PDF page
 * on its own thread, counts converted and failed photos, and reports each one. A stop flag, polled
 * rather than signalled, halts claiming. The single PDF is saved only after every worker has been
 * joined.
 */
#include "cli/ConvertRun.h"

#include "convert/DecoderLibrary.h"
#include "convert/FileNames.h"
#include "convert/OnePdfDocument.h"
#include "convert/PhotoConversion.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct Outcome
{
    PhotoOutcome outcome;
    QByteArray pageJpeg; // one PDF: the page still to be placed
};

// For the single PDF the output path is not written here; the page comes back in pageJpeg for the
// calling thread to place.
Outcome ConvertOne(uint32_t decoder, const ConvertSettings &settings, const QByteArray &photo, const QByteArray &output)
{
    Outcome result;
    if (settings.format == OutputFormat::OnePdf)
        result.outcome = PhotoPageJpeg(decoder, photo, settings, &result.pageJpeg);
    else
        result.outcome = ConvertPhoto(decoder, photo, output, settings);
    return result;
}

class Run
{
public:
    // Holds references to the lists, which ConvertPhotos keeps alive for the whole run. Both
    // vectors are sized once to the photo count and never resized, so every index stays valid for
    // workers and collector alike.
    Run(const QList<QByteArray> &photos, const QList<QByteArray> &outputs, const RunSettings &settings)
        : m_photos(photos), m_outputs(outputs), m_settings(settings), m_outcomes(size_t(photos.size())),
          m_finished(size_t(photos.size()), false)
    {}

    // m_next is read and bumped under the lock, so each index is claimed by exactly one worker.
    // The lock is released for the conversion so other workers can claim in parallel. The stop
    // flag is checked only before claiming, so a photo under way always finishes.
    void Work()
    {
        std::unique_lock lock(m_mutex);
        while (m_next < m_photos.size() && !Stopping()) {
            const qsizetype index = m_next++;
            lock.unlock();
            Outcome outcome = ConvertOne(m_decoder.handle(), m_settings.convert, m_photos[index], m_outputs[index]);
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
        using namespace std::chrono_literals;
        std::unique_lock lock(m_mutex);
        while (!m_finished[size_t(index)]) {
            // Because indexes are claimed in increasing order, index >= m_next means neither this
            // photo nor any later one was started. An already claimed photo is still waited for
            // even while stopping.
            if (Stopping() && index >= m_next)
                return std::nullopt;
            // The stop flag is set from a signal handler, which cannot notify; look again soon.
            m_changed.wait_for(lock, 100ms);
        }
        // The outcome is moved out, so each index must be taken only once.
        return std::move(m_outcomes[size_t(index)]);
    }

private:
    bool Stopping() const { return m_settings.stop && m_settings.stop->load(); }

    const QList<QByteArray> &m_photos;
    const QList<QByteArray> &m_outputs;
    const RunSettings m_settings;
    const DecoderLibrary m_decoder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_next = 0;
    std::vector<Outcome> m_outcomes;
    // vector<bool> packs its flags into shared words, so it is read and written only under
    // m_mutex.
    std::vector<bool> m_finished;
};

} // namespace

RunTotals ConvertPhotos(const QList<QByteArray> &photos, const QList<QByteArray> &outputs, const RunSettings &settings,
                        const RunReport &report)
{
    Q_ASSERT(photos.size() == outputs.size());
    RunTotals totals;
    if (photos.isEmpty())
        return totals;

    Run run(photos, outputs, settings);
    std::vector<std::jthread> workers;
    // For example, jobs 8 with 3 photos starts 3 threads, and jobs 0 starts 1. No thread is left
    // with nothing to claim.
    const int threads = int(qMin<qsizetype>(qMax(1, settings.jobs), photos.size()));
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&run] { run.Work(); });

    std::optional<OnePdfDocument> onePdf;
    if (settings.convert.format == OutputFormat::OnePdf)
        onePdf.emplace(outputs.first(), photos.first()); // named after the first photo, with its date
    for (qsizetype index = 0; index < photos.size(); ++index) {
        std::optional<Outcome> taken = run.Take(index);
        if (!taken) {
            // A missing outcome means this photo and all later ones were never claimed. For
            // example, with 10 photos and Take(4) empty, 6 are counted as not converted.
            totals.notConverted += int(photos.size() - index);
            break;
        }
        Outcome &result = *taken;
        // A photo that converted but whose page could not be added is turned into a failure here,
        // before it is counted.
        if (onePdf && result.outcome.Converted() && !onePdf->AddPage(photos[index], result.pageJpeg))
            result.outcome = PhotoOutcome::Failed(FailureReason::PageNotPlaced);
        result.pageJpeg.clear(); // the page holds its own copy
        if (result.outcome.Converted()) {
            ++totals.converted;
        } else {
            ++totals.failed;
            totals.failures << FailedPhoto{photos[index], result.outcome};
        }
        if (report.photoDone)
            report.photoDone(index, result.outcome);
    }
    // Joining here, before Save, means no worker is still converting when the document is written.
    workers.clear(); // joins

    if (onePdf) {
        const PhotoOutcome saved = onePdf->Save();
        if (!saved.Converted()) {
            // These pages were counted as converted when they were placed, so they move to failed.
            // For example, 5 placed pages and a failed save give converted −5 and failed +5.
            const int lost = int(onePdf->PagePhotos().size());
            totals.converted -= lost;
            totals.failed += lost;
            for (const QByteArray &photo : onePdf->PagePhotos())
                totals.failures << FailedPhoto{photo, {FailureReason::DocumentNotSaved, saved.systemError}};
            if (report.runFailure)
                report.runFailure(QStringLiteral("%1: could not be written (%2); its %3 pages are lost")
                                      .arg(ShownName(outputs.first()), FailureText(saved))
                                      .arg(lost));
        }
    }
    return totals;
}
