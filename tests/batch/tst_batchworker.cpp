/*
 * Drives the batch conversion worker thread end to end against real files in a temporary folder.
 * Each test queues photos through the shared option object, starts a ThreadBatchConvert, and waits
 * while delivering events until the Receiver holds one result per photo. It then stops the worker
 * in the progress dialog's order and checks the results, the totals, what is left of the file list
 * and the output folder. Formats are chosen by number, as the data rows name them: 0 JPEG, 1 PNG,
 * 2 one PDF for all, 3 one PDF per photo, 4 WebP, 5 AVIF. init gives every test a fresh work
 * folder and resets the output folder, quality, list and totals.
 */
#include "batch/ThreadBatchConvert.h"
#include "pdf/JpegInfo.h"
#include "tests/batch/PhotoGate.h"
#include "tests/batch/WorkerReceiver.h"
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"
#include "tests/support/TestPhotos.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTest>

#include <functional>

using namespace Fixtures;

namespace {

// Prefix of the sample photo paths; tests append relative paths such as "libheif/example.heic"
// straight onto it.
const QString kPhotos = kTestPhotos;

// Waits, delivering events, until the condition holds; false after the timeout.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before any event is delivered, so one that already holds returns
    // true at once.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Handles events posted to this thread for at most 1 ms between checks, so reports sent
        // from the worker reach the Receiver while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The short sleep keeps the loop from spinning a core while the worker thread runs.
        QThread::usleep(500);
    }
    return true;
}

} // namespace

class TestBatchWorker : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    // Replaced by init before each test, so every test starts with empty in and out folders; the
    // replaced QTemporaryDir removes its folder when destroyed.
    std::unique_ptr<QTemporaryDir> work;

    QString In(const QString &name) const { return work->filePath("in/" + name); }
    // With no name this gives the output folder itself, which init stores as outputDir and tests
    // list with Entries.
    QString Out(const QString &name = {}) const { return work->filePath("out/" + name); }

    // Puts pictures named .heic into the input folder and their paths into fileList.
    void Queue(const QList<std::pair<QString, QByteArray>> &photos)
    {
        // Replaces the list rather than extending it; tests that need more entries prepend or
        // append after calling this.
        theOption->fileList.clear();
        for (const auto &[name, content] : photos) {
            // Creates subfolders for names like "100APPLE/IMG_0001.HEIC", so same-named photos can
            // sit side by side in different folders.
            QVERIFY(QDir().mkpath(QFileInfo(In(name)).path()));
            QVERIFY(WriteFile(In(name), content));
            theOption->fileList.append(In(name));
        }
        // Counts only the queued pictures; paths a test adds to fileList afterwards are not
        // counted unless it sets totalCount again.
        theOption->totalCount = int(photos.size());
    }

    // What the last worker stopped made of its photos.
    BatchTotals totals;

    // A worker for the batch as the context's settings describe it, as the list page
    // orders it; started unless paused first.
    std::unique_ptr<ThreadBatchConvert> Start(Receiver &receiver, bool paused = false, int jobs = 1)
    {
        BatchOrder order;
        order.settings = theOption->BatchSettings();
        // Every test here leaves jobs at its default of 1.
        order.jobs = jobs;
        auto worker = std::make_unique<ThreadBatchConvert>(true, &receiver, order);
        // The pause is set before start, so a worker begun paused takes no photo; stopWhilePaused
        // relies on this to find the list untouched.
        worker->SetPause(paused);
        worker->start();
        return worker;
    }

    // The progress dialog's stop order: RequestStop, terminate request, wait, destroy.
    void StopWorker(std::unique_ptr<ThreadBatchConvert> &worker)
    {
        worker->RequestStop();
        worker->requestInterruption();
        // If the worker does not end within 30 seconds, QVERIFY returns from this helper early,
        // leaving totals unset and the worker still owned by the pointer.
        QVERIFY(worker->wait(QDeadlineTimer(30000)));
        // Totals are read after the thread has ended and before reset, since the worker is
        // destroyed on the next line.
        totals = worker->Totals();
        worker.reset();
    }

    // Runs the queued batch to its last message and stops the worker as the dialog does.
    void RunBatch(Receiver &receiver)
    {
        // Taken before starting because the worker removes handled photos from fileList, as
        // failingPhotoInTheMiddle shows by finding it empty afterwards.
        const qsizetype count = theOption->fileList.size();
        auto worker = Start(receiver);
        // One result per listed photo, failed ones included; a one-PDF batch still reports per
        // photo, as onePdfWithFailures checks.
        QVERIFY(WaitFor([&] { return receiver.results.size() >= count; }));
        StopWorker(worker);
    }

    // What the imaging path makes of a picture: the JPEG a PDF page must hold byte for byte.
    QByteArray ImagingJpeg(const QByteArray &picture)
    {
        // Both files sit in the work folder, outside out/, and are removed after reading so a
        // later call can reuse the names.
        const QString source = work->filePath("reference.heic");
        const QString jpeg = work->filePath("reference.jpg");
        // An empty array on failure makes the later comparison with the PDF's streams fail rather
        // than pass by accident.
        if (!WriteFile(source, picture) || !theOption->DecodeToJpeg(Local(source), Local(jpeg)))
            return {};
        const QByteArray bytes = ReadFile(jpeg);
        QFile::remove(source);
        QFile::remove(jpeg);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(context.isValid());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("in"));
        QVERIFY(QDir(work->path()).mkpath("out"));
        theOption->outputDir = Out();
        theOption->quality = 90;
        // Clearing the list and totals keeps a previous test's leftovers from satisfying this
        // test's checks.
        theOption->fileList.clear();
        totals = {};
    }

    void failingPhotoInTheMiddle_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("outputs");
        // Only a.pdf: the single PDF is named after the first photo and holds c's page as well,
        // while b gives nothing.
        QTest::newRow("jpeg") << 0 << QStringList({"a.jpg", "c.jpg"});
        QTest::newRow("png") << 1 << QStringList({"a.png", "c.png"});
        QTest::newRow("one-pdf") << 2 << QStringList({"a.pdf"});
        QTest::newRow("pdf-each") << 3 << QStringList({"a.pdf", "c.pdf"});
        // Pictures Qt reads, made WebPs without a Qt plugin.
        QTest::newRow("webp") << 4 << QStringList({"a.webp", "c.webp"});
        QTest::newRow("avif") << 5 << QStringList({"a.avif", "c.avif"});
    }
    void failingPhotoInTheMiddle()
    {
        QFETCH(int, format);
        QFETCH(QStringList, outputs);
        theOption->format = format;
        // b is 3000 bytes of 'x', no picture at all, so it fails between two that convert; c is a
        // PNG under a .heic name.
        Queue({{"a.heic", Jpeg(QSize(40, 30))}, {"b.heic", QByteArray(3000, 'x')}, {"c.heic", Png(QSize(20, 50))}});
        Receiver receiver;
        RunBatch(receiver);
        // Results arrive in list order, one per photo, the failure in its place.
        QCOMPARE(receiver.results, QList<bool>({true, false, true}));
        QCOMPARE(totals.converted, 2);
        QCOMPARE(totals.failed, 1);
        QVERIFY(theOption->fileList.isEmpty());
        // The failed b leaves no output in any format.
        QCOMPARE(Entries(Out()), outputs);
    }

    // Same-named photos of one batch each keep their own output. Photo i is a picture
    // 10 x (i + 1) pixels (a failing photo is no picture), so each output shows whose it is;
    // outputs lists them in photo order (one name only for one PDF).
    void sameNamedPhotos_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("outputs");
        const QStringList twoFolders = {"100APPLE/IMG_0001.HEIC", "101APPLE/IMG_0001.HEIC"};
        // The second photo of the same name gets " (2)" before the extension, whichever folder it
        // came from.
        QTest::newRow("jpeg-two-folders")
            << 0 << twoFolders << -1 << QStringList() << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg"});
        QTest::newRow("png-two-folders") << 1 << twoFolders << -1 << QStringList()
                                         << QStringList({"IMG_0001.png", "IMG_0001 (2).png"});
        QTest::newRow("pdf-each-two-folders")
            << 3 << twoFolders << -1 << QStringList() << QStringList({"IMG_0001.pdf", "IMG_0001 (2).pdf"});
        QTest::newRow("one-pdf-two-folders") << 2 << twoFolders << -1 << QStringList() << QStringList({"IMG_0001.pdf"});
        QTest::newRow("three-folders") << 0 << QStringList({"a/IMG_0001.HEIC", "b/IMG_0001.HEIC", "c/IMG_0001.HEIC"})
                                       << -1 << QStringList()
                                       << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg", "IMG_0001 (3).jpg"});
        // Outputs from an earlier run are overwritten under their own names instead of pushing the
        // new ones to higher numbers.
        QTest::newRow("existing-output-replaced")
            << 0 << twoFolders << -1 << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg"})
            << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg"});
        QTest::newRow("existing-pdf-replaced") << 3 << twoFolders << -1 << QStringList({"IMG_0001.pdf"})
                                               << QStringList({"IMG_0001.pdf", "IMG_0001 (2).pdf"});
        // The third photo is itself named "IMG_0001 (2)", a name the second photo has already
        // taken, so it is numbered in turn as "IMG_0001 (2) (2)".
        QTest::newRow("photo-named-like-a-given-name")
            << 0 << QStringList({"a/IMG_0001.HEIC", "b/IMG_0001.HEIC", "IMG_0001 (2).HEIC"}) << -1 << QStringList()
            << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg", "IMG_0001 (2) (2).jpg"});
        // Taken first, the numbered photo keeps its own name, so the later second IMG_0001 skips
        // (2) and becomes (3).
        QTest::newRow("numbered-photo-first")
            << 1 << QStringList({"IMG_0001 (2).HEIC", "a/IMG_0001.HEIC", "b/IMG_0001.HEIC"}) << -1 << QStringList()
            << QStringList({"IMG_0001 (2).png", "IMG_0001.png", "IMG_0001 (3).png"});
        // Memory cards' FAT and exFAT would put these two in one file.
        QTest::newRow("letter-case") << 0 << QStringList({"a/img_0001.heic", "b/IMG_0001.HEIC"}) << -1 << QStringList()
                                     << QStringList({"img_0001.jpg", "IMG_0001 (2).jpg"});
        // failing is 0: the first photo fails yet still holds IMG_0001, so the second is written
        // as "IMG_0001 (2)".
        QTest::newRow("failed-photo-keeps-its-name")
            << 0 << twoFolders << 0 << QStringList() << QStringList({"IMG_0001.jpg", "IMG_0001 (2).jpg"});
    }
    void sameNamedPhotos()
    {
        QFETCH(int, format);
        QFETCH(QStringList, photos);
        QFETCH(int, failing);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, outputs);
        theOption->format = format;
        QList<std::pair<QString, QByteArray>> queue;
        QList<QSizeF> sizes;
        for (int index = 0; index < photos.size(); ++index) {
            // Example: photo 2 is 10 x 30 pixels, so an output of that size can only be its.
            const QSize size(10, 10 * (index + 1));
            // A failing index of -1 matches no photo, so every photo is a picture.
            queue.append({photos[index], index == failing ? QByteArray(2000, 'x') : Jpeg(size)});
            if (index != failing)
                sizes.append(size);
        }
        Queue(queue);
        for (const QString &name : existing)
            QVERIFY(WriteFile(Out(name), "an output of an earlier run"));
        Receiver receiver;
        RunBatch(receiver);

        // One fewer converted only when a failing index is given.
        const int converted = int(photos.size()) - (failing < 0 ? 0 : 1);
        QCOMPARE(totals.converted, converted);
        QCOMPARE(totals.failed, int(photos.size()) - converted);
        QStringList written = outputs;
        // The failing photo's name is dropped from the expected listing; outputs keeps photo order
        // for the size checks below, while written is sorted to match Entries.
        if (failing >= 0)
            written.removeAt(failing);
        written.sort();
        QCOMPARE(Entries(Out()), written);
        // One PDF for all: a single file whose pages, in photo order, carry the sizes of the
        // photos that converted.
        if (format == 2) {
            QCOMPARE(PdfReader::PageSizes(Out(outputs[0])), sizes);
            return;
        }
        for (int index = 0; index < photos.size(); ++index) {
            if (index == failing)
                continue;
            const QSize size(10, 10 * (index + 1));
            if (format == 3)
                QCOMPARE(PdfReader::PageSizes(Out(outputs[index])), QList<QSizeF>({size}));
            else
                QCOMPARE(QImageReader(Out(outputs[index])).size(), size);
        }
    }

    // Each output takes its photo's modification time; one PDF for all takes the first
    // photo's, as it takes its name, even when that photo fails.
    void outputsCarryThePhotosTime_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<int>>("takenFrom");
        QTest::newRow("jpeg") << 0 << false << QStringList({"a.jpg", "b.jpg"}) << QList<int>({0, 1});
        QTest::newRow("png") << 1 << false << QStringList({"a.png", "b.png"}) << QList<int>({0, 1});
        QTest::newRow("pdf-each") << 3 << false << QStringList({"a.pdf", "b.pdf"}) << QList<int>({0, 1});
        QTest::newRow("one-pdf") << 2 << false << QStringList({"a.pdf"}) << QList<int>({0});
        // The first photo fails, yet the single PDF still takes its name a.pdf and its time.
        QTest::newRow("one-pdf-first-fails") << 2 << true << QStringList({"a.pdf"}) << QList<int>({0});
    }
    void outputsCarryThePhotosTime()
    {
        QFETCH(int, format);
        QFETCH(bool, firstFails);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, takenFrom);
        theOption->format = format;
        Queue({{"a.heic", firstFails ? QByteArray(2000, 'x') : Jpeg(QSize(10, 10))}, {"b.heic", Jpeg(QSize(20, 20))}});
        // Times given in nanoseconds with non-zero low digits, so an exact match shows the full
        // precision was carried over, not just whole seconds.
        const QList<qint64> taken = {1262304000111111111, 1557000000222222222};
        QVERIFY(SetModificationTimeNs(In("a.heic"), taken[0]));
        QVERIFY(SetModificationTimeNs(In("b.heic"), taken[1]));
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(Entries(Out()), outputs);
        for (int index = 0; index < outputs.size(); ++index)
            QCOMPARE(ModificationTimeNs(Out(outputs[index])), taken[takenFrom[index]]);
    }

    void unrepresentablePathFails()
    {
        theOption->format = 0;
        Queue({{"a.heic", Jpeg(QSize(40, 30))}});
        // Prepended after Queue, so it is handled first; no file is written for it and totalCount
        // still says 1.
        theOption->fileList.prepend(In(QString(QChar(0xD800)) + ".heic")); // a lone surrogate
        Receiver receiver;
        RunBatch(receiver);
        // The unrepresentable path reports a failure and the batch still goes on to a.heic.
        QCOMPARE(receiver.results, QList<bool>({false, true}));
        QCOMPARE(Entries(Out()), QStringList({"a.jpg"}));
    }

    // One PDF named after the first photo, pages in list order holding each JPEG's bytes;
    // the intermediate JPEGs are gone and a file of the user's named like one is untouched.
    void onePdfForAllPhotos()
    {
        // Three pictures with different stated resolutions: 300 dpi with a Display P3 profile, 72
        // dpi, and a PNG.
        const QList<QByteArray> pictures = {Jpeg(QSize(60, 40), 300, QColorSpace::DisplayP3), Jpeg(QSize(30, 50), 72),
                                            Png(QSize(80, 20))};
        theOption->format = 2;
        Queue({{"A.heic", pictures[0]}, {"B.heic", pictures[1]}, {"C.heic", pictures[2]}});
        // A file of the user's under the name the first photo's JPEG would take; it must come
        // through unchanged.
        QVERIFY(WriteFile(Out("A.jpg"), "the user's own file"));
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, true, true}));
        QCOMPARE(Entries(Out()), QStringList({"A.jpg", "A.pdf"}));
        QCOMPARE(ReadFile(Out("A.jpg")), QByteArray("the user's own file"));

        const QList<QSizeF> sizes = PdfReader::PageSizes(Out("A.pdf"));
        QCOMPARE(sizes.size(), 3);
        // 60 x 40 pixels at 300 dpi: 60 / 300 x 72 = 14.4 and 40 / 300 x 72 = 9.6 points, compared
        // with a tolerance because the division is not exact in floating point.
        QVERIFY(qAbs(sizes[0].width() - 14.4) < 0.001 && qAbs(sizes[0].height() - 9.6) < 0.001);
        // At 72 dpi points equal pixels.
        QCOMPARE(sizes[1], QSizeF(30, 50));
        // 80 x 20 pixels at 96 dpi: 80 / 96 x 72 = 60 and 20 / 96 x 72 = 15 points.
        QCOMPARE(sizes[2], QSizeF(60, 15)); // Qt writes 96 dpi where a picture states none
        QList<QByteArray> expected;
        // Each picture is run through the imaging path alone to get the JPEG the PDF must embed
        // unchanged, in list order.
        for (const QByteArray &picture : pictures)
            expected.append(ImagingJpeg(picture));
        QCOMPARE(PdfReader::JpegStreams(Out("A.pdf"), work->filePath("streams")), expected);
        // Only the first image, the Display P3 one, is checked for an embedded profile.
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
        // Per-photo PDFs leave the user's a.jpg alone, as the one PDF does with A.jpg.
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
        // The first photo fails, yet the PDF is still a.pdf and holds only b's and c's pages.
        QTest::newRow("first-fails") << QList<bool>({false, true, true}) << QList<bool>({false, true, true}) << true
                                     << QList<QSizeF>({{20, 20}, {30, 30}});
        QTest::newRow("last-fails") << QList<bool>({true, true, false}) << QList<bool>({true, true, false}) << true
                                    << QList<QSizeF>({{10, 10}, {20, 20}});
        // With every photo failed, no PDF is written at all.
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
            // Photo i is a square of side 10 x (i + 1), so a 20 x 20 page can only be b's and a 30
            // x 30 page only c's.
            const int side = 10 * (index + 1);
            photos.append({QString(QChar('a' + index)) + ".heic",
                           converts[index] ? Jpeg(QSize(side, side)) : QByteArray(2000, 'x')});
        }
        Queue(photos);
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, results);
        QCOMPARE(totals.converted, int(results.count(true)));
        QCOMPARE(totals.failed, int(results.count(false)));
        QCOMPARE(Entries(Out()), written ? QStringList({"a.pdf"}) : QStringList());
        if (written)
            QCOMPARE(PdfReader::PageSizes(Out("a.pdf")), pages);
    }

    // A PDF that cannot be saved loses its pages: their photos count as failed. Each
    // photo's report tells its own conversion, which for the one PDF ended before the save.
    void unsavablePdfCountsAsFailed_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<QStringList>("outputs");
        // Every photo reports success because its conversion ended before the save, yet all three
        // count as failed once the single a.pdf cannot be saved.
        QTest::newRow("one-pdf") << 2 << QList<bool>({true, true, true}) << 0 << QStringList({"a.pdf"});
        // Only a's save meets the folder, so a fails and b and c succeed.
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
        QCOMPARE(totals.converted, succeeded);
        QCOMPARE(totals.failed, 3 - succeeded);
        QCOMPARE(Entries(Out()), outputs); // no temporary file left
        QVERIFY(QFileInfo(Out("a.pdf")).isDir());
    }

    // A file of several images has a page each in the one PDF; when the PDF cannot be
    // written, that file is one photo lost, listed once, and its images are not counted.
    void unsavablePdfWithSeveralImagesPerPhoto()
    {
        theOption->format = 2;
        theOption->allImages = true;
        Queue({{"b.heic", Jpeg(QSize(20, 20))}});
        // zPug_3.heic holds three images, as the outputs zPug_3-1 to zPug_3-3 of
        // everyImageAndDepthMaps show.
        QVERIFY(QFile::copy(kPhotos + "pillow_heif/zPug_3.heic", In("a.heic")));
        // Prepended so the multi-image file comes first and the one PDF takes its name, the one
        // the folder holds.
        theOption->fileList.prepend(In("a.heic"));
        QVERIFY(QDir(Out()).mkdir("a.pdf"));
        Receiver receiver;
        RunBatch(receiver);
        // Reset before the checks, since a failing QCOMPARE returns at once and would otherwise
        // leave the option on for later tests.
        theOption->allImages = false;
        // Both report true because their conversions ended before the save; the lost PDF then
        // counts two photos failed and no images, with a.heic listed once and first.
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(totals.converted, 0);
        QCOMPARE(totals.failed, 2);
        QCOMPARE(totals.images, 0);
        QCOMPARE(totals.failures.size(), 2);
        QCOMPARE(totals.failures.first().photo, Local(In("a.heic")));
    }

    // The photo being converted is finished and reported; nothing new starts until resumed.
    void pauseWhileConverting()
    {
        theOption->format = 3;
        Queue({{"big.heic", Jpeg(QSize(60, 40))}, {"b.heic", Jpeg(QSize(20, 10))}, {"c.heic", Jpeg(QSize(10, 20))}});
        // The test waits on Holding, asks for a pause and only then calls Open, so the pause falls
        // while big.heic is still in progress.
        PhotoGate gate(In("big.heic"));
        Receiver receiver;
        auto worker = Start(receiver);
        QVERIFY(WaitFor([&] { return gate.Holding(); }));
        QVERIFY(receiver.results.isEmpty());
        worker->SetPause(true);
        gate.Open();

        // The photo already under way is finished and reported despite the pause.
        QVERIFY(WaitFor([&] { return receiver.results.size() == 1; }));
        QTest::qWait(200); // twenty polls of the worker
        QCOMPARE(receiver.results, QList<bool>({true}));
        QCOMPARE(gate.Reached(), QStringList({In("big.heic")}));
        // b and c stay in the list, untouched while paused.
        QCOMPARE(theOption->fileList, QStringList({In("b.heic"), In("c.heic")}));
        QCOMPARE(Entries(Out()), QStringList({"big.pdf"}));

        // Resuming lets the same worker go on with b and c; no new worker is needed.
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
        Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"big.heic", Jpeg(QSize(60, 40))}, {"c.heic", Jpeg(QSize(30, 30))}});
        PhotoGate gate(In("big.heic"));
        Receiver receiver;
        auto worker = Start(receiver);
        // a is done and big.heic is held, so the pause, and the stop after it, fall between the
        // second and third photos.
        QVERIFY(WaitFor([&] { return receiver.results.size() == 1 && gate.Holding(); }));
        worker->SetPause(true);
        gate.Open();
        QVERIFY(WaitFor([&] { return receiver.results.size() == 2; }));
        // The PDF is found after the stop holding only the two pages gathered, while c stays
        // queued.
        StopWorker(worker);
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(totals.converted, 2);
        QCOMPARE(totals.failed, 0);
        QCOMPARE(theOption->fileList, QStringList({In("c.heic")}));
        QCOMPARE(Entries(Out()), QStringList({"a.pdf"}));
        QCOMPARE(PdfReader::PageSizes(Out("a.pdf")), QList<QSizeF>({{10, 10}, {60, 40}}));
    }

    void stopWhilePaused()
    {
        theOption->format = 0;
        Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"b.heic", Jpeg(QSize(10, 10))}});
        Receiver receiver;
        auto worker = Start(receiver, true);
        // Gives the paused worker time to run; it must still be alive, waiting rather than
        // finished.
        QTest::qWait(50);
        QVERIFY(worker->isRunning());
        QElapsedTimer timer;
        timer.start();
        worker->RequestStop();
        worker->requestInterruption();
        // One second is far shorter than StopWorker's 30, so a paused worker has to notice the
        // stop quickly.
        QVERIFY(worker->wait(QDeadlineTimer(1000)));
        qInfo("stopped after %lld ms", timer.elapsed());
        worker.reset();
        // Delivers anything the worker posted before it ended, so an unexpected report would show
        // in results.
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
        // With nothing queued the worker keeps running until it is told to stop.
        QVERIFY(worker->isRunning()); // does not end by itself
        StopWorker(worker);
        // Delivers any late report so that an empty results list really means none was sent.
        QCoreApplication::processEvents();
        QVERIFY(receiver.results.isEmpty());
    }

    // The quality is checked where it is entered; a batch never writes it back, whether
    // the decoder library or the imaging path takes its photos, read ahead or not.
    void batchLeavesTheStoredQualityAlone_data()
    {
        QTest::addColumn<bool>("secondIsHeic");
        QTest::addColumn<int>("quality");
        // Values past each end, as the row names say, stored directly to show the batch neither
        // clamps nor rewrites them.
        QTest::newRow("heic-read-ahead-above") << true << 150;
        QTest::newRow("heic-read-ahead-below") << true << 0;
        QTest::newRow("pictures-only") << false << 150;
    }
    void batchLeavesTheStoredQualityAlone()
    {
        QFETCH(bool, secondIsHeic);
        QFETCH(int, quality);
        theOption->format = 2;
        if (secondIsHeic) {
            Queue({{"a.heic", Jpeg(QSize(10, 10))}});
            // A real HEIC photo second, which per the test's comment goes to the decoder library,
            // while a.heic is a JPEG.
            theOption->fileList.append(kPhotos + "libheif/colors-no-alpha.heic");
            // Set by hand because Queue counted only the one queued picture.
            theOption->totalCount = 2;
        } else {
            Queue({{"a.heic", Jpeg(QSize(10, 10))}, {"b.heic", Jpeg(QSize(20, 20))}});
        }
        theOption->quality = quality;
        Receiver receiver;
        RunBatch(receiver);
        QCOMPARE(receiver.results, QList<bool>({true, true}));
        QCOMPARE(theOption->quality, quality);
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
            // The decoder's own JPEG for each photo is the reference every page must hold byte for
            // byte.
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
            // A stated resolution of 0 counts as none and 72 dpi is used, making points equal
            // pixels; for example 3024 pixels at 144 dpi give 1512 points.
            const double dpiX = info->horizontalDpi ? info->horizontalDpi : 72;
            const double dpiY = info->verticalDpi ? info->verticalDpi : 72;
            QVERIFY(qAbs(sizes[index].width() - info->width / dpiX * 72) < 0.005);
            QVERIFY(qAbs(sizes[index].height() - info->height / dpiY * 72) < 0.005);
            // A page image is expected to carry a profile exactly when the decoder's JPEG has one.
            QCOMPARE(images[index].colour, info->iccProfile.isEmpty() ? QStringLiteral("rgb") : QStringLiteral("icc"));
        }
        QCOMPARE(ReadJpegInfo(jpegs[1])->iccProfile.isEmpty(), false); // the Display P3 photo
        QCOMPARE(PdfReader::JpegStreams(Out("example.pdf"), work->filePath("streams")), jpegs);
    }

    // Every image of a file and the depth maps, as the list page orders them: named in the
    // file's order, each of its own size, a page each in a PDF, and counted as images.
    void everyImageAndDepthMaps_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("sizes"); // of the outputs by name, a PDF's pages in turn
        QTest::addColumn<int>("images");
        // Entries are sorted by name, so Example1-depth.png comes before Example1.jpg; images is 6
        // for 7 outputs: zPug_3's three, rgb8's two and Example1's one, the depth map not counted.
        QTest::newRow("jpeg") << 0 << QStringList{"Example1-depth.png",
                                                  "Example1.jpg",
                                                  "rgb8_150_128_2_1-1.jpg",
                                                  "rgb8_150_128_2_1-2.jpg",
                                                  "zPug_3-1.jpg",
                                                  "zPug_3-2.jpg",
                                                  "zPug_3-3.jpg"}
                              << QStringList{"576x768", "3024x4032", "150x128", "128x150", "64x64", "64x64", "96x64"}
                              << 6;
        // All images go to zPug_3.pdf, named after the first photo in the list, with pages in list
        // order zPug_3, Example1, rgb8; the depth map stays its own PNG.
        QTest::newRow("one pdf") << 2 << QStringList{"Example1-depth.png", "zPug_3.pdf"}
                                 << QStringList{"576x768", "64x64", "64x64", "96x64", "3024x4032", "150x128", "128x150"}
                                 << 6;
        QTest::newRow("pdf each")
            << 3 << QStringList{"Example1-depth.png", "Example1.pdf", "rgb8_150_128_2_1.pdf", "zPug_3.pdf"}
            << QStringList{"576x768", "3024x4032", "150x128", "128x150", "64x64", "64x64", "96x64"} << 6;
    }

    void everyImageAndDepthMaps()
    {
        QFETCH(int, format);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, sizes);
        QFETCH(int, images);
        theOption->format = format;
        theOption->allImages = true;
        theOption->depthMap = true;
        // zPug_3 is listed first so the one PDF takes its name.
        theOption->fileList = QStringList{kPhotos + "pillow_heif/zPug_3.heic", kPhotos + "libvips/Example1.heic",
                                          kPhotos + "pillow_heif/rgb8_150_128_2_1.heic"};
        Receiver receiver;
        RunBatch(receiver);
        // Reset right after the run, before any check can return early and leave them on for later
        // tests.
        theOption->allImages = false;
        theOption->depthMap = false;
        QCOMPARE(receiver.results, QList<bool>({true, true, true}));
        QCOMPARE(totals.converted, 3);
        QCOMPARE(totals.images, images);
        QCOMPARE(Entries(Out()), outputs);
        QStringList found;
        for (const QString &output : outputs) {
            if (output.endsWith(".pdf")) {
                // Page sizes are rounded to whole numbers so they compare with the pixel sizes
                // written as text.
                for (const QSizeF &page : PdfReader::PageSizes(Out(output)))
                    found << QStringLiteral("%1x%2").arg(qRound(page.width())).arg(qRound(page.height()));
            } else {
                const QSize size = QImageReader(Out(output)).size();
                found << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            }
        }
        QCOMPARE(found, sizes);
    }
};

// Runs the tests under a QCoreApplication without a GUI, which is enough for the event handling
// WaitFor and qWait rely on.
QTEST_GUILESS_MAIN(TestBatchWorker)
#include "tst_batchworker.moc"
