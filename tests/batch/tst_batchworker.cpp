#include "batch/ThreadBatchConvert.h"
#include "pdf/JpegInfo.h"
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

using namespace Fixtures;

namespace {

const QString kPhotos = QStringLiteral("../shared/testdata/heic/");

// Stands in for the progress dialog: records every BatchFileDoneEvent in arrival order.
class Receiver : public QObject
{
public:
    QList<bool> results;

    bool event(QEvent *event) override
    {
        if (event->type() != BatchFileDoneEvent::WM_BATCH_FILE_DONE)
            return QObject::event(event);
        results.append(static_cast<BatchFileDoneEvent *>(event)->converted);
        return true;
    }
};

// The progress dialog's stop order: RequestStop, terminate request, wait, destroy.
void StopWorker(std::unique_ptr<ThreadBatchConvert> &worker)
{
    worker->RequestStop();
    worker->requestInterruption();
    QVERIFY(worker->wait(QDeadlineTimer(30000)));
    worker.reset();
}

// Waits, delivering events, until the condition holds; false after the timeout.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
    return true;
}

} // namespace

class TestBatchWorker : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    std::unique_ptr<QTemporaryDir> work;
    QByteArray bigJpeg; // long enough to decode that a test can act while it converts

    QString In(const QString &name) const { return work->filePath("in/" + name); }
    QString Out(const QString &name = {}) const { return work->filePath("out/" + name); }

    // Puts pictures named .heic into the input folder and their paths into fileList.
    void Queue(const QList<std::pair<QString, QByteArray>> &photos)
    {
        theOption->fileList.clear();
        for (const auto &[name, content] : photos) {
            QVERIFY(WriteFile(In(name), content));
            theOption->fileList.append(In(name));
        }
        theOption->totalCount = int(photos.size());
    }

    std::unique_ptr<ThreadBatchConvert> Start(Receiver &receiver)
    {
        auto worker = std::make_unique<ThreadBatchConvert>(true, &receiver);
        worker->start();
        return worker;
    }

    // Runs the queued batch to its last message and stops the worker as the dialog does.
    void RunBatch(Receiver &receiver)
    {
        const qsizetype count = theOption->fileList.size();
        auto worker = Start(receiver);
        QVERIFY(WaitFor([&] { return receiver.results.size() >= count; }));
        StopWorker(worker);
    }

    // What the imaging path makes of a picture: the JPEG a PDF page must hold byte for byte.
    QByteArray ImagingJpeg(const QByteArray &picture)
    {
        const QString source = work->filePath("reference.heic");
        const QString jpeg = work->filePath("reference.jpg");
        if (!WriteFile(source, picture) || !theOption->TryImagingJpeg(Local(source), Local(jpeg)))
            return {};
        const QByteArray bytes = ReadFile(jpeg);
        QFile::remove(source);
        QFile::remove(jpeg);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(context.isValid());
        bigJpeg = Jpeg(QSize(6000, 4000));
        QVERIFY(!bigJpeg.isEmpty());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("in"));
        QVERIFY(QDir(work->path()).mkpath("out"));
        theOption->outputDir = Out();
        theOption->quality = 90;
        theOption->fileList.clear();
        theOption->succeededCount = 0;
        theOption->failedCount = 0;
    }

    void failingPhotoInTheMiddle_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("jpeg") << 0 << QStringList({"a.jpg", "c.jpg"});
        QTest::newRow("png") << 1 << QStringList({"a.png", "c.png"});
        QTest::newRow("one-pdf") << 2 << QStringList({"a.pdf"});
        QTest::newRow("pdf-each") << 3 << QStringList({"a.pdf", "c.pdf"});
    }
    void failingPhotoInTheMiddle()
    {
        QFETCH(int, format);
        QFETCH(QStringList, outputs);
        theOption->format = format;
        Queue({{"a.heic", Jpeg(QSize(40, 30))}, {"b.heic", QByteArray(3000, 'x')}, {"c.heic", Png(QSize(20, 50))}});
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, false, true}));
        QCOMPARE(theOption->succeededCount, 2);
        QCOMPARE(theOption->failedCount, 1);
        QVERIFY(theOption->fileList.isEmpty());
        QCOMPARE(Entries(Out()), outputs);
    }

    void unrepresentablePathFails()
    {
        theOption->format = 0;
        Queue({{"a.heic", Jpeg(QSize(40, 30))}});
        theOption->fileList.prepend(In(QString(QChar(0xD800)) + ".heic")); // a lone surrogate
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({false, true}));
        QCOMPARE(Entries(Out()), QStringList({"a.jpg"}));
    }

    // One PDF named after the first photo, pages in list order holding each JPEG's bytes;
    // the intermediate JPEGs are gone and a file of the user's named like one is untouched.
    void onePdfForAllPhotos()
    {
        const QList<QByteArray> pictures = {Jpeg(QSize(60, 40), 300, QColorSpace::DisplayP3), Jpeg(QSize(30, 50), 72),
                                            Png(QSize(80, 20))};
        theOption->format = 2;
        Queue({{"A.heic", pictures[0]}, {"B.heic", pictures[1]}, {"C.heic", pictures[2]}});
        QVERIFY(WriteFile(Out("A.jpg"), "the user's own file"));
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, true, true}));
        QCOMPARE(Entries(Out()), QStringList({"A.jpg", "A.pdf"}));
        QCOMPARE(ReadFile(Out("A.jpg")), QByteArray("the user's own file"));

        const QList<QSizeF> sizes = PdfReader::PageSizes(Out("A.pdf"));
        QCOMPARE(sizes.size(), 3);
        QVERIFY(qAbs(sizes[0].width() - 14.4) < 0.001 && qAbs(sizes[0].height() - 9.6) < 0.001);
        QCOMPARE(sizes[1], QSizeF(30, 50));
        QCOMPARE(sizes[2], QSizeF(60, 15)); // Qt writes 96 dpi where a picture states none
        QList<QByteArray> expected;
        for (const QByteArray &picture : pictures)
            expected.append(ImagingJpeg(picture));
        QCOMPARE(PdfReader::JpegStreams(Out("A.pdf"), work->filePath("streams")), expected);
        QCOMPARE(PdfReader::Images(Out("A.pdf")).value(0).colour, QStringLiteral("icc"));
    }

    void onePdfPerPhoto()
    {
        theOption->format = 3;
        Queue({{"a.heic", Jpeg(QSize(40, 30))}, {"b.heic", Jpeg(QSize(20, 10))}});
        QVERIFY(WriteFile(Out("a.jpg"), "the user's own file"));
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(Entries(Out()), QStringList({"a.jpg", "a.pdf", "b.pdf"}));
        QCOMPARE(ReadFile(Out("a.jpg")), QByteArray("the user's own file"));
        QCOMPARE(PdfReader::PageSizes(Out("a.pdf")), QList<QSizeF>({{40, 30}}));
        QCOMPARE(PdfReader::PageSizes(Out("b.pdf")), QList<QSizeF>({{20, 10}}));
    }

    // Which photos fail, what the one PDF is called and which pages it keeps.
    void onePdfWithFailures_data()
    {
        QTest::addColumn<QList<bool>>("converts");
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QList<QSizeF>>("pages");
        QTest::newRow("first-fails") << QList<bool>({false, true, true}) << QList<bool>({false, true, true}) << true
                                     << QList<QSizeF>({{20, 20}, {30, 30}});
        QTest::newRow("last-fails") << QList<bool>({true, true, false}) << QList<bool>({true, true, false}) << true
                                    << QList<QSizeF>({{10, 10}, {20, 20}});
        QTest::newRow("all-fail") << QList<bool>({false, false, false}) << QList<bool>({false, false, false}) << false
                                  << QList<QSizeF>();
    }
    void onePdfWithFailures()
    {
        QFETCH(QList<bool>, converts);
        QFETCH(QList<bool>, results);
        QFETCH(bool, written);
        QFETCH(QList<QSizeF>, pages);
        theOption->format = 2;
        QList<std::pair<QString, QByteArray>> photos;
        for (int index = 0; index < 3; ++index) {
            const int side = 10 * (index + 1);
            photos.append({QString(QChar('a' + index)) + ".heic",
                           converts[index] ? Jpeg(QSize(side, side)) : QByteArray(2000, 'x')});
        }
        Queue(photos);
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, results);
        QCOMPARE(theOption->succeededCount, int(results.count(true)));
        QCOMPARE(theOption->failedCount, int(results.count(false)));
        QCOMPARE(Entries(Out()), written ? QStringList({"a.pdf"}) : QStringList());
        if (written)
            QCOMPARE(PdfReader::PageSizes(Out("a.pdf")), pages);
    }

    // A PDF that cannot be saved loses its pages: their photos count as failed.
    void unsavablePdfCountsAsFailed_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("one-pdf") << 2 << QList<bool>({true, true, false}) << 0 << QStringList({"a.pdf"});
        QTest::newRow("pdf-each") << 3 << QList<bool>({false, true, true}) << 2
                                  << QStringList({"a.pdf", "b.pdf", "c.pdf"});
    }
    void unsavablePdfCountsAsFailed()
    {
        QFETCH(int, format);
        QFETCH(QList<bool>, results);
        QFETCH(int, succeeded);
        QFETCH(QStringList, outputs);
        theOption->format = format;
        Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"b.heic", Jpeg(QSize(20, 20))}, {"c.heic", Jpeg(QSize(30, 30))}});
        QVERIFY(QDir(Out()).mkdir("a.pdf")); // the name a.pdf is taken by a folder
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, results);
        QCOMPARE(theOption->succeededCount, succeeded);
        QCOMPARE(theOption->failedCount, 3 - succeeded);
        QCOMPARE(Entries(Out()), outputs); // no temporary file left
        QVERIFY(QFileInfo(Out("a.pdf")).isDir());
    }

    // The photo being converted is finished and reported; nothing new starts until resumed.
    void pauseWhileConverting()
    {
        theOption->format = 3;
        Queue({{"big.heic", bigJpeg}, {"b.heic", Jpeg(QSize(20, 10))}, {"c.heic", Jpeg(QSize(10, 20))}});
        Receiver receiver;
        auto worker = Start(receiver);
        QVERIFY(WaitFor([&] { return worker->IsConverting(); }));
        QVERIFY(receiver.results.isEmpty());
        worker->SetPause(true);

        QVERIFY(WaitFor([&] { return receiver.results.size() == 1; }));
        QTest::qWait(200); // twenty polls of the worker
        QCOMPARE(receiver.results, QList<bool>({true}));
        QCOMPARE(theOption->fileList, QStringList({In("b.heic"), In("c.heic")}));
        QCOMPARE(Entries(Out()), QStringList({"big.pdf"}));

        worker->SetPause(false);
        QVERIFY(WaitFor([&] { return receiver.results.size() == 3; }));
        StopWorker(worker);
        QCOMPARE(receiver.results, QList<bool>({true, true, true}));
        QCOMPARE(Entries(Out()), QStringList({"b.pdf", "big.pdf", "c.pdf"}));
    }

    // A one-PDF batch stopped before its last photo keeps the pages gathered so far.
    void stoppedOnePdfKeepsItsPages()
    {
        theOption->format = 2;
        Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"big.heic", bigJpeg}, {"c.heic", Jpeg(QSize(30, 30))}});
        Receiver receiver;
        auto worker = Start(receiver);
        QVERIFY(WaitFor([&] { return receiver.results.size() == 1 && worker->IsConverting(); }));
        worker->SetPause(true);
        QVERIFY(WaitFor([&] { return receiver.results.size() == 2; }));
        StopWorker(worker);
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(theOption->succeededCount, 2);
        QCOMPARE(theOption->failedCount, 0);
        QCOMPARE(theOption->fileList, QStringList({In("c.heic")}));
        QCOMPARE(Entries(Out()), QStringList({"a.pdf"}));
        QCOMPARE(PdfReader::PageSizes(Out("a.pdf")), QList<QSizeF>({{10, 10}, {6000, 4000}}));
    }

    void stopWhilePaused()
    {
        theOption->format = 0;
        Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"b.heic", Jpeg(QSize(10, 10))}});
        Receiver receiver;
        auto worker = std::make_unique<ThreadBatchConvert>(true, &receiver);
        worker->SetPause(true);
        worker->start();
        QTest::qWait(50);
        QVERIFY(worker->isRunning());
        QElapsedTimer timer;
        timer.start();
        worker->RequestStop();
        worker->requestInterruption();
        QVERIFY(worker->wait(QDeadlineTimer(1000)));
        qInfo("stopped after %lld ms", timer.elapsed());
        worker.reset();
        QCoreApplication::processEvents();
        QVERIFY(receiver.results.isEmpty());
        QCOMPARE(theOption->fileList, QStringList({In("a.heic"), In("b.heic")}));
        QVERIFY(Entries(Out()).isEmpty());
    }

    void emptyListIdles()
    {
        Receiver receiver;
        auto worker = Start(receiver);
        QTest::qWait(100);
        QVERIFY(worker->isRunning()); // does not end by itself
        StopWorker(worker);
        QCoreApplication::processEvents();
        QVERIFY(receiver.results.isEmpty());
    }

    // Real photos through the decoder library into one PDF: each page holds the decoder's
    // JPEG unchanged, sized from its stated resolution, with its colour profile.
    void realPhotosToOnePdf()
    {
        const QStringList photos = {"libheif/example.heic", "oiio/IMG_7702_small.heic"};
        theOption->format = 2;
        theOption->fileList.clear();
        QList<QByteArray> jpegs;
        for (const QString &photo : photos) {
            const QString reference = work->filePath("reference.jpg");
            QVERIFY(theOption->DecodeToJpeg(Local(kPhotos + photo), Local(reference)));
            jpegs.append(ReadFile(reference));
            QVERIFY(QFile::remove(reference));
            theOption->fileList.append(kPhotos + photo);
        }
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(Entries(Out()), QStringList({"example.pdf"}));

        const QList<QSizeF> sizes = PdfReader::PageSizes(Out("example.pdf"));
        const QList<PdfReader::ImageRow> images = PdfReader::Images(Out("example.pdf"));
        QCOMPARE(sizes.size(), 2);
        QCOMPARE(images.size(), 2);
        for (int index = 0; index < 2; ++index) {
            const std::optional<JpegInfo> info = ReadJpegInfo(jpegs[index]);
            QVERIFY(info);
            const double dpiX = info->horizontalDpi ? info->horizontalDpi : 72;
            const double dpiY = info->verticalDpi ? info->verticalDpi : 72;
            QVERIFY(qAbs(sizes[index].width() - info->width / dpiX * 72) < 0.005);
            QVERIFY(qAbs(sizes[index].height() - info->height / dpiY * 72) < 0.005);
            QCOMPARE(images[index].colour, info->iccProfile.isEmpty() ? QStringLiteral("rgb") : QStringLiteral("icc"));
        }
        QCOMPARE(ReadJpegInfo(jpegs[1])->iccProfile.isEmpty(), false); // the Display P3 photo
        QCOMPARE(PdfReader::JpegStreams(Out("example.pdf"), work->filePath("streams")), jpegs);
    }
};

QTEST_GUILESS_MAIN(TestBatchWorker)
#include "tst_batchworker.moc"
