// pdf-bench: the same real photos converted by the batch worker to JPEG files and to one
// PDF. Prints the median wall time of both runs and how the heap grows while the one PDF
// is built, page by page, next to the JPEG bytes its pages hold. Run from the project root
// (photos are found at ../shared/testdata/heic/); see the README.

#include "app/Option.h"
#include "batch/ThreadBatchConvert.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QStringList kDefaultPhotos = {
    "metadata-extractor/IMG_1034.heic", "immich/IMG_2682.heic",  "exifr/heic-iphone.heic",
    "exifr/heic-iphone7.heic",          "libvips/Example1.heic", "metadata-extractor/IMG_2927.HEIC",
};

// Heap bytes in use, small and large blocks. One malloc arena (set in main) makes the
// worker thread's allocations show here too.
double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

class Receiver : public QObject
{
public:
    int done = 0;
    int failed = 0;
    QList<double> heapAtMessage;

    bool event(QEvent *event) override
    {
        if (event->type() != BatchFileDoneEvent::WM_BATCH_FILE_DONE)
            return QObject::event(event);
        ++done;
        if (!static_cast<BatchFileDoneEvent *>(event)->converted)
            ++failed;
        heapAtMessage.append(HeapInUse());
        return true;
    }
};

struct RunResult
{
    double seconds = 0;
    double heapBefore = 0;
    QList<double> heapAtMessage;
    int failed = 0;
};

// One batch as the progress dialog runs it: start, wait for every message, stop.
RunResult RunBatch(const QStringList &photos, int format, const QString &outputFolder)
{
    theOption->fileList = photos;
    theOption->format = format;
    theOption->outputDir = outputFolder;
    theOption->quality = 90;
    theOption->succeededCount = theOption->failedCount = 0;
    Receiver receiver;
    RunResult result;
    result.heapBefore = HeapInUse();
    QElapsedTimer timer;
    timer.start();
    BatchOrder order;
    order.settings = theOption->BatchSettings();
    auto worker = std::make_unique<ThreadBatchConvert>(true, &receiver, order);
    worker->start();
    // Sleeps until the next message arrives, leaving both cores to the worker.
    while (receiver.done < photos.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker->RequestStop();
    worker->requestInterruption();
    worker->wait();
    worker.reset();
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.heapAtMessage = receiver.heapAtMessage;
    result.failed = receiver.failed;
    return result;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);

    int runs = 3;
    QStringList photos;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--runs" && index + 1 < arguments.size())
            runs = std::max(1, arguments[++index].toInt());
        else
            photos.append(QFileInfo(arguments[index]).absoluteFilePath());
    }
    if (photos.isEmpty()) {
        for (const QString &photo : kDefaultPhotos)
            photos.append(QFileInfo("../shared/testdata/heic/" + photo).absoluteFilePath());
    }
    for (const QString &photo : photos) {
        if (!QFileInfo(photo).isFile()) {
            std::fprintf(stderr, "missing photo %s (run from the project root)\n", qPrintable(photo));
            return 2;
        }
    }

    // The context under a home of its own, so the user's settings stay untouched.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    Option option;
    theOption = &option;

    std::printf("%lld photos, quality 90, %d runs of each\n", qlonglong(photos.size()), runs);
    QList<double> jpegSeconds;
    QList<double> pdfSeconds;
    RunResult lastPdf;
    QList<qint64> jpegSizes;
    for (int run = 0; run < runs; ++run) {
        // Alternate the order so neither run always finds the caches warm.
        for (int format : run % 2 ? QList<int>{2, 0} : QList<int>{0, 2}) {
            QTemporaryDir output;
            const RunResult result = RunBatch(photos, format, output.path());
            if (result.failed) {
                std::fprintf(stderr, "%d photos failed to convert\n", result.failed);
                return 1;
            }
            (format == 0 ? jpegSeconds : pdfSeconds).append(result.seconds);
            if (format == 2) {
                lastPdf = result;
            } else {
                jpegSizes.clear();
                for (const QString &photo : photos)
                    jpegSizes.append(QFileInfo(output.filePath(QFileInfo(photo).completeBaseName() + ".jpg")).size());
            }
            std::printf("run %d %-4s %.3f s\n", run + 1, format == 0 ? "jpeg" : "pdf", result.seconds);
        }
    }
    const double jpegMedian = Median(jpegSeconds);
    const double pdfMedian = Median(pdfSeconds);
    std::printf("\nmedian wall time: JPEG files %.3f s, one PDF %.3f s, PDF/JPEG %.3f (goal at most 1.03)\n",
                jpegMedian, pdfMedian, pdfMedian / jpegMedian);

    std::printf("\nheap while the one PDF is built (last run), above its start:\n");
    std::printf("%6s %16s %18s %8s\n", "pages", "heap growth MiB", "JPEG bytes MiB", "ratio");
    double jpegBytes = 0;
    for (qsizetype page = 0; page < lastPdf.heapAtMessage.size(); ++page) {
        const double growth = (lastPdf.heapAtMessage[page] - lastPdf.heapBefore) / 1048576.0;
        const bool saved = page == lastPdf.heapAtMessage.size() - 1;
        jpegBytes += jpegSizes.value(page) / 1048576.0;
        if (saved)
            std::printf("%6lld %16.2f %18s %8s  (after the save: document written and released)\n", qlonglong(page + 1),
                        growth, "-", "-");
        else
            std::printf("%6lld %16.2f %18.2f %8.3f\n", qlonglong(page + 1), growth, jpegBytes, growth / jpegBytes);
    }
    theOption = nullptr;
    return 0;
}
