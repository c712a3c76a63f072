#include "cli/ConvertRun.h"

#include "app/Option.h"
#include "cli/OutputPlan.h"
#include "cli/PhotoSteps.h"
#include "convert/FileTime.h"
#include "pdf/PdfLibrary.h"

#include <QFile>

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
    PhotoResult result;
    QByteArray pageJpeg; // one PDF: the page still to be placed
};

const QString kNotDecoded = QStringLiteral("could not be decoded as a HEIC photo");

QString CannotWrite(const QByteArray &path)
{
    return QStringLiteral("could not write %1").arg(QFile::decodeName(path));
}

Outcome Failed(const QString &reason)
{
    return Outcome{PhotoResult{false, reason}, {}};
}

Outcome Converted(QByteArray pageJpeg = {})
{
    return Outcome{PhotoResult{true, {}}, std::move(pageJpeg)};
}

// A document holding one photo's page, saved at pdfPath.
QString SaveSinglePagePdf(PdfLibrary &pdf, const QByteArray &jpeg, const QByteArray &pdfPath)
{
    const int document = pdf.NewDocument();
    if (document == 0 || !pdf.SelectDocument(document))
        return QStringLiteral("could not start a PDF document");
    QString failure;
    if (!AddPage(pdf, jpeg))
        failure = QStringLiteral("could not be placed on a PDF page");
    else if (!pdf.DeletePages(1, 1) || !pdf.SaveToFile(QFile::decodeName(pdfPath)))
        failure = CannotWrite(pdfPath);
    pdf.RemoveDocument(document);
    return failure;
}

Outcome ConvertOne(Option &engine, PdfLibrary &pdf, OutputFormat format, const QByteArray &photo,
                   const QByteArray &output)
{
    switch (format) {
    case OutputFormat::Jpeg:
        return engine.DecodeToJpeg(photo, output) ? Converted() : Failed(kNotDecoded);
    case OutputFormat::Png:
        return WritePng(engine, photo, output) ? Converted() : Failed(kNotDecoded);
    case OutputFormat::PdfEach:
    case OutputFormat::OnePdf:
        break;
    }
    QByteArray jpeg;
    if (!PageJpeg(engine, photo, &jpeg))
        return Failed(kNotDecoded);
    if (format == OutputFormat::OnePdf)
        return Converted(std::move(jpeg));
    if (const QString failure = SaveSinglePagePdf(pdf, jpeg, output); !failure.isEmpty())
        return Failed(failure);
    CopyModificationTime(photo, output);
    return Converted();
}

class Run
{
public:
    Run(const QList<QByteArray> &photos, const QList<QByteArray> &outputs, const RunSettings &settings)
        : m_photos(photos), m_outputs(outputs), m_settings(settings), m_outcomes(size_t(photos.size())),
          m_finished(size_t(photos.size()), false)
    {}

    void Work()
    {
        Option engine{Option::EngineOnly{}};
        engine.quality = m_settings.quality;
        engine.exif = m_settings.keepExif;
        PdfLibrary pdf;
        std::unique_lock lock(m_mutex);
        while (m_next < m_photos.size() && !Stopping()) {
            const qsizetype index = m_next++;
            lock.unlock();
            Outcome outcome = ConvertOne(engine, pdf, m_settings.format, m_photos[index], m_outputs[index]);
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
            if (Stopping() && index >= m_next)
                return std::nullopt;
            // The stop flag is set from a signal handler, which cannot notify; look again soon.
            m_changed.wait_for(lock, 100ms);
        }
        return std::move(m_outcomes[size_t(index)]);
    }

private:
    bool Stopping() const { return m_settings.stop && m_settings.stop->load(); }

    const QList<QByteArray> &m_photos;
    const QList<QByteArray> &m_outputs;
    const RunSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_next = 0;
    std::vector<Outcome> m_outcomes;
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
    const int threads = int(qMin<qsizetype>(qMax(1, settings.jobs), photos.size()));
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&run] { run.Work(); });

    const bool onePdf = settings.format == OutputFormat::OnePdf;
    PdfLibrary pdf;
    int document = 0;
    int pagesInDocument = 0;
    if (onePdf) {
        document = pdf.NewDocument();
        pdf.SelectDocument(document);
    }
    bool stopped = false;
    for (qsizetype index = 0; index < photos.size(); ++index) {
        std::optional<Outcome> taken = run.Take(index);
        if (!taken) {
            stopped = true;
            totals.notConverted += int(photos.size() - index);
            break;
        }
        Outcome &outcome = *taken;
        if (onePdf && outcome.result.converted) {
            if (document != 0 && AddPage(pdf, outcome.pageJpeg))
                ++pagesInDocument;
            else
                outcome.result = PhotoResult{false, QStringLiteral("could not be placed on a PDF page")};
            outcome.pageJpeg.clear(); // the page holds its own copy
        }
        if (outcome.result.converted)
            ++totals.converted;
        else
            ++totals.failed;
        if (report.photoDone)
            report.photoDone(index, outcome.result);
    }
    workers.clear(); // joins

    if (onePdf && stopped && pagesInDocument > 0) {
        // A stopped run leaves no PDF that lacks some of the photos.
        totals.converted -= pagesInDocument;
        totals.notConverted += pagesInDocument;
        if (report.runFailure)
            report.runFailure(
                QStringLiteral("%1: not written, the run was stopped").arg(QFile::decodeName(outputs.first())));
    } else if (onePdf && pagesInDocument > 0) {
        // A document without a photo page is not written: it would hold only its empty page.
        pdf.SelectDocument(document);
        if (pdf.DeletePages(1, 1) && pdf.SaveToFile(QFile::decodeName(outputs.first()))) {
            CopyModificationTime(photos.first(), outputs.first()); // the photo it is named after
        } else {
            totals.converted -= pagesInDocument;
            totals.failed += pagesInDocument;
            if (report.runFailure)
                report.runFailure(QStringLiteral("%1: could not be written; its %2 pages are lost")
                                      .arg(QFile::decodeName(outputs.first()))
                                      .arg(pagesInDocument));
        }
    }
    if (document != 0)
        pdf.RemoveDocument(document);
    return totals;
}
