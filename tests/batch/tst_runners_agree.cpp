// The window's batch worker and pixvane-convert hand their batches to one runner, each
// from its own door (the list page's order, the program's arguments): the same batch
// through each gives the same files, byte for byte, and the same failures with the same
// reasons. Also: photos whose names are not UTF-8 or hold odd characters convert
// through both, with outputs named from the same bytes; a full output folder is named as
// such in every format.
#include "batch/ThreadBatchConvert.h"
#include "convert/FileNames.h"
#include "convert/OutputPlan.h"
#include "tests/batch/WorkerReceiver.h"
#include "tests/convert/Fixtures.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/support/TestPhotos.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Fixtures;

namespace {

const QString kPhotos = kTestPhotos;

// What a run left: every file of the output folder by its name's bytes, and the failures
// as "name: reason" lines, sorted.
struct RunResult
{
    QMap<QByteArray, QByteArray> files;
    QStringList failures;
    int converted = 0;
    int failed = 0;
};

QByteArray ReadBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

bool WriteBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Listed with the system's calls: Qt's listing leaves out names that are not UTF-8.
QMap<QByteArray, QByteArray> FilesIn(const QByteArray &folder)
{
    QMap<QByteArray, QByteArray> files;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return files;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            files.insert(name, ReadBytes(JoinPath(folder, name)));
    }
    ::closedir(dir);
    return files;
}

QStringList FailureLines(const QList<FailedPhoto> &failures)
{
    QStringList lines;
    for (const FailedPhoto &failed : failures)
        lines << ShownName(failed.photo) + QStringLiteral(": ") + FailureText(failed.outcome);
    lines.sort();
    return lines;
}

// Runs pixvane-convert with arguments given as bytes, as a shell passes them; its exit
// code, or -1.
int RunProgram(const QList<QByteArray> &arguments, QByteArray *standardError)
{
    int errorPipe[2];
    if (::pipe(errorPipe) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::close(errorPipe[0]);
        QList<QByteArray> owned = {QByteArray(PIXVANE_CONVERT)};
        owned += arguments;
        std::vector<char *> argv;
        for (QByteArray &argument : owned)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        standardError->append(buffer, got);
    ::close(errorPipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

RunResult RunWorker(const QList<QByteArray> &photos, const ConvertSettings &settings,
                    const QList<QByteArray> &addedFrom = {})
{
    BatchOrder order;
    order.settings = settings;
    order.jobs = 2;
    theOption->fileList.clear();
    for (qsizetype index = 0; index < photos.size(); ++index) {
        theOption->fileList << PathText(photos[index]);
        if (!addedFrom.value(index).isEmpty())
            order.addedFrom.insert(PathText(photos[index]), PathText(addedFrom[index]));
    }
    Receiver receiver;
    RunResult result;
    {
        ThreadBatchConvert worker(false, &receiver, order);
        QElapsedTimer timer;
        timer.start();
        while (receiver.results.size() < photos.size() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.RequestStop();
        worker.requestInterruption();
        worker.wait(QDeadlineTimer(60000));
        result.failures = FailureLines(worker.Totals().failures);
        result.converted = worker.Totals().converted;
        result.failed = worker.Totals().failed;
    }
    result.files = FilesIn(settings.outputDir);
    return result;
}

// The same batch as pixvane-convert's arguments: photos added from a folder as that folder
// with -r (they must be all of its photos), the others by name.
RunResult RunCommandLine(const QList<QByteArray> &photos, const ConvertSettings &settings,
                         const QList<QByteArray> &addedFrom = {})
{
    static const char *const formatNames[] = {"jpg", "png", "pdf", "pdf-each"};
    QList<QByteArray> arguments = {"-f",
                                   formatNames[int(settings.format)],
                                   "-q",
                                   QByteArray::number(settings.quality),
                                   settings.keepExif ? "--exif" : "--no-exif",
                                   "-j",
                                   "2"};
    if (!settings.outputDir.isEmpty())
        arguments << "-o" << settings.outputDir;
    if (!addedFrom.isEmpty())
        arguments << "-r";
    if (!settings.keepFolderTree)
        arguments << "--flat";
    arguments << "--";
    for (qsizetype index = 0; index < photos.size(); ++index) {
        const QByteArray &named = addedFrom.value(index).isEmpty() ? photos[index] : addedFrom[index];
        if (!arguments.contains(named))
            arguments << named;
    }
    QByteArray messages;
    const int exitCode = RunProgram(arguments, &messages);
    RunResult result;
    result.files = FilesIn(settings.outputDir);
    // "[i/n] name: failed: reason" for each failure, "N converted, M failed" at the end.
    for (const QByteArray &line : messages.split('\n')) {
        const qsizetype failed = line.indexOf(": failed: ");
        if (line.startsWith('[') && failed > 0)
            result.failures << PathText(line.mid(line.indexOf("] ") + 2, failed - line.indexOf("] ") - 2) + ": "
                                        + line.mid(failed + 10));
        else if (line.contains(" converted, "))
            std::sscanf(line.constData(), "%d converted, %d failed", &result.converted, &result.failed);
    }
    result.failures.sort();
    if (exitCode != (result.failures.isEmpty() ? 0 : 1))
        result.failures << QStringLiteral("exit code %1").arg(exitCode);
    return result;
}

} // namespace

class TestRunnersAgree : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    std::unique_ptr<QTemporaryDir> work;
    QList<QByteArray> m_mounted;

    QByteArray At(const QByteArray &relative) const { return JoinPath(Local(work->path()), relative); }

    void Photo(const QByteArray &relative, const QString &source)
    {
        const QByteArray path = At(relative);
        QVERIFY(::mkdir(FolderOf(path).constData(), 0755) == 0 || errno == EEXIST);
        QVERIFY(WriteBytes(path, ReadBytes(Local(source))));
    }

    // A tmpfs of its own, filled to the last byte.
    bool MountFullFolder(const QByteArray &folder, QString *why)
    {
        if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k") != 0) {
            *why = QStringLiteral("a full file system needs a tmpfs mount, which this machine refuses (%1)")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        const QByteArray filler = folder + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const QByteArray block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        for (const int size : {1024, 256, 64, 16, 1}) {
            while (fd >= 0 && ::write(fd, block.constData(), size_t(size)) > 0) {
            }
        }
        ::close(fd);
        return true;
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
    }

    void cleanup()
    {
        for (const char *folder : {"full-worker", "full-cli"})
            ::umount2(At(folder).constData(), MNT_DETACH);
        for (const QByteArray &folder : std::as_const(m_mounted))
            ::umount2(folder.constData(), MNT_DETACH);
        m_mounted.clear();
        // QTemporaryDir leaves names that are not UTF-8 behind.
        ::nftw(
            Local(work->path()).constData(),
            [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    void sameFilesAndFailures_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("fullFolder");
        for (const auto &[format, name] : {std::pair{OutputFormat::Jpeg, "jpeg"},
                                           {OutputFormat::Png, "png"},
                                           {OutputFormat::OnePdf, "one-pdf"},
                                           {OutputFormat::PdfEach, "pdf-each"}}) {
            QTest::addRow("%s", name) << int(format) << false;
            QTest::addRow("%s-full-folder", name) << int(format) << true;
        }
    }
    void sameFilesAndFailures()
    {
        QFETCH(int, format);
        QFETCH(bool, fullFolder);
        // Two photos of one name from two folders, a broken one, and a picture Qt reads.
        Photo("a/IMG_0001.HEIC", kPhotos + "oiio/IMG_7702_small.heic");
        Photo("b/IMG_0001.heic", kPhotos + "libheif/example.heic");
        QVERIFY(WriteBytes(At("a/broken.heic"), QByteArray(3000, 'x')));
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(PathText(At("a/picture.heic")), "jpeg"));
        const QList<QByteArray> photos = {At("a/IMG_0001.HEIC"), At("a/broken.heic"), At("b/IMG_0001.heic"),
                                          At("a/picture.heic")};

        ConvertSettings settings;
        settings.format = OutputFormat(format);
        settings.quality = 80;
        RunResult results[2];
        const char *folders[2][2] = {{"worker", "cli"}, {"full-worker", "full-cli"}};
        for (int runner = 0; runner < 2; ++runner) {
            settings.outputDir = At(folders[fullFolder][runner]);
            if (fullFolder) {
                QString why;
                if (!MountFullFolder(settings.outputDir, &why))
                    QSKIP(qPrintable(why));
            } else {
                QVERIFY(::mkdir(settings.outputDir.constData(), 0755) == 0);
            }
            results[runner] = runner == 0 ? RunWorker(photos, settings) : RunCommandLine(photos, settings);
        }
        const RunResult &worker = results[0];
        const RunResult &commandLine = results[1];
        // The program names a one PDF it could not write in one line, not photo by photo.
        QStringList photoFailures = worker.failures;
        photoFailures.removeIf([](const QString &line) {
            return line.endsWith(FailureText({FailureReason::DocumentNotSaved, ENOSPC}));
        });
        QCOMPARE(photoFailures, commandLine.failures);
        QCOMPARE(worker.converted, commandLine.converted);
        QCOMPARE(worker.failed, commandLine.failed);
        QCOMPARE(worker.files.keys(), commandLine.files.keys());
        for (auto file = worker.files.cbegin(); file != worker.files.cend(); ++file)
            QVERIFY2(file.value() == commandLine.files.value(file.key()), file.key().constData());

        const QString broken = ShownName(At("a/broken.heic"));
        if (!fullFolder) {
            QCOMPARE(worker.failures,
                     QStringList{broken + ": " + FailureText(PhotoOutcome::Failed(FailureReason::PhotoDamaged))});
            QCOMPARE(worker.converted, 3);
            return;
        }
        // Nothing fits: every photo that could be decoded is named for the full folder.
        QCOMPARE(worker.converted, 0);
        QCOMPARE(worker.files.keys(), QList<QByteArray>{"filler"});
        const FailureReason full =
            OutputFormat(format) == OutputFormat::OnePdf ? FailureReason::DocumentNotSaved : FailureReason::OutputFull;
        for (const QString &line : worker.failures) {
            if (line.startsWith(broken + ": "))
                continue;
            QVERIFY2(line.endsWith(FailureText(PhotoOutcome::WriteFailed(ENOSPC)))
                         || (full == FailureReason::DocumentNotSaved
                             && line.endsWith(FailureText({FailureReason::DocumentNotSaved, ENOSPC}))),
                     qPrintable(line));
        }
        QCOMPARE(worker.failures.size(), photos.size());
    }

    // A kept folder tree, and outputs beside their photos with one photo's folder read-only:
    // the same files from both; in the window only that photo fails, for want of
    // permission, while the program refuses such a batch before it starts.
    void treesAndBesideAgree_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("folder-tree") << false;
        QTest::newRow("beside-each-photo") << true;
    }
    void treesAndBesideAgree()
    {
        QFETCH(bool, beside);
        const QString source = kPhotos + "oiio/IMG_7702_small.heic";
        for (const char *photo : {"card/IMG_1.heic", "card/2024/IMG_1.HEIC", "card/2024/05/IMG_1.heic"})
            Photo(photo, source);
        QList<QByteArray> photos = {At("card/IMG_1.heic"), At("card/2024/IMG_1.HEIC"), At("card/2024/05/IMG_1.heic")};
        const QList<QByteArray> addedFrom(3, At("card"));
        ConvertSettings settings;
        settings.keepFolderTree = !beside;
        QStringList expectedFailures;
        if (beside) {
            const QByteArray locked = At("locked");
            QVERIFY(::mkdir(locked.constData(), 0755) == 0);
            if (::mount("tmpfs", locked.constData(), "tmpfs", 0, "size=1m") != 0)
                QSKIP("a read-only folder needs a tmpfs mount, which this machine refuses");
            m_mounted << locked;
            // A photo on a card that cannot be written to: its output has nowhere to go.
            Photo("locked/IMG_9.heic", source);
            QCOMPARE(::mount("tmpfs", locked.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
            photos << At("locked/IMG_9.heic");
            expectedFailures << ShownName(photos.last()) + ": " + FailureText(PhotoOutcome::WriteFailed(EROFS));
        }
        RunResult results[2];
        for (int runner = 0; runner < 2; ++runner) {
            if (!beside) {
                settings.outputDir = At(runner == 0 ? "worker" : "cli");
                QVERIFY(::mkdir(settings.outputDir.constData(), 0755) == 0);
            }
            if (runner == 0) {
                results[runner] = RunWorker(photos, settings, addedFrom);
            } else if (beside) {
                // The program checks every output folder before it starts, and refuses.
                QCOMPARE(RunCommandLine(photos, settings, addedFrom).failures, QStringList({"exit code 2"}));
                results[runner] = RunCommandLine(photos.first(3), settings, addedFrom);
            } else {
                results[runner] = RunCommandLine(photos, settings, addedFrom);
            }
            const QByteArray root = beside ? At("card") : settings.outputDir;
            results[runner].files.clear();
            for (const char *folder : {"", "2024", "2024/05"}) {
                for (auto [name, bytes] : FilesIn(JoinPath(root, folder)).asKeyValueRange()) {
                    if (name.endsWith(".jpg")) {
                        results[runner].files.insert(JoinPath(folder, name), bytes);
                        if (beside)
                            QCOMPARE(::unlink(JoinPath(JoinPath(root, folder), name).constData()), 0);
                    }
                }
            }
        }
        QCOMPARE(results[0].failures, expectedFailures);
        QCOMPARE(results[1].failures, QStringList());
        QCOMPARE(results[0].files.keys(), (QList<QByteArray>{"/IMG_1.jpg", "2024/05/IMG_1.jpg", "2024/IMG_1.jpg"}));
        QCOMPARE(results[0].files, results[1].files);
    }

    // Camera .HIF (HEVC 10-bit 4:2:2), .heif and AVIF (AV1) photos convert as phone HEICs
    // do, through both runners and in every format, to libheif's own picture.
    void heifFamilyConverts_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("format");
        for (const char *name : {"DSC00001.HIF", "scan.heif", "web.avif"}) {
            for (const auto &[format, formatName] : {std::pair{OutputFormat::Jpeg, "jpeg"},
                                                     {OutputFormat::Png, "png"},
                                                     {OutputFormat::OnePdf, "one-pdf"},
                                                     {OutputFormat::PdfEach, "pdf-each"}})
                QTest::addRow("%s-%s", name, formatName) << QByteArray(name) << int(format);
        }
    }
    void heifFamilyConverts()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, format);
        const int width = 96, height = 64;
        QImage gradient(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                gradient.setPixel(x, y, qRgb(40 + x * 2, 30 + y * 3, 200 - x));
        }
        const QByteArray photo = At("in/" + name);
        QVERIFY(::mkdir(At("in").constData(), 0755) == 0);
        if (name.endsWith(".avif")) {
            QVERIFY(gradient.save(PathText(At("in/gradient.png"))));
            QVERIFY(
                !Run("heif-enc", {"-q", "90", "-A", PathText(At("in/gradient.png")), "-o", PathText(photo)}).isNull());
            QVERIFY(::unlink(At("in/gradient.png").constData()) == 0);
        } else {
            const bool deep = name.endsWith(".HIF");
            std::vector<uint16_t> rgb;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb pixel = gradient.pixel(x, y);
                    for (const int sample : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
                        rgb.push_back(uint16_t(deep ? sample * 4 : sample));
                }
            }
            QVERIFY(WriteRgbFixture(photo.toStdString(), width, height, deep ? 10 : 8, rgb, 1, 13, 1,
                                    deep ? "422" : "420"));
        }
        const HeifPixels reference = DecodeWithLibheif(photo.toStdString(), false);
        QVERIFY(reference.ok);

        ConvertSettings settings;
        settings.format = OutputFormat(format);
        settings.quality = 95;
        RunResult results[2];
        for (int runner = 0; runner < 2; ++runner) {
            settings.outputDir = At(runner == 0 ? "worker" : "cli");
            QVERIFY(::mkdir(settings.outputDir.constData(), 0755) == 0);
            results[runner] = runner == 0 ? RunWorker({photo}, settings) : RunCommandLine({photo}, settings);
        }
        QCOMPARE(results[0].failures, QStringList());
        QCOMPARE(results[0].files, results[1].files);
        const QByteArray output = WithExtension(name, ExtensionOf(settings.format));
        QCOMPARE(results[0].files.keys(), QList<QByteArray>{output});
        if (IsPdf(settings.format))
            return; // the page's JPEG is the JPEG format's, checked in its own row
        const QImage converted =
            QImage::fromData(results[0].files.value(output)).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(converted.size(), QSize(reference.width, reference.height));
        double difference = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = converted.pixel(x, y);
                const uint8_t *expected = &reference.samples[(size_t(y) * size_t(width) + size_t(x)) * 3];
                difference += std::abs(qRed(pixel) - expected[0]) + std::abs(qGreen(pixel) - expected[1])
                              + std::abs(qBlue(pixel) - expected[2]);
            }
        }
        // A PNG holds libheif's picture itself (a deep one in 16 bits, which Qt and libheif
        // round to 8 bits each its own way); a JPEG at quality 95 strays by a level or two.
        const double mean = difference / (width * height * 3);
        QVERIFY2(mean < (settings.format == OutputFormat::Png ? 0.5 : 2.5), qPrintable(QString::number(mean)));
    }

    // Old cameras, archives and network shares write names in Latin-1; names may hold
    // newlines, quotes and leading dashes. Each converts, named from its own bytes.
    void oddNamesConvert_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("latin1") << QByteArray("caf\xE9.heic") << QByteArray("caf\xE9.jpg");
        QTest::newRow("invalid-utf8") << QByteArray("bad\xFF\xFE.heic") << QByteArray("bad\xFF\xFE.jpg");
        QTest::newRow("newline") << QByteArray("two\nlines.heic") << QByteArray("two\nlines.jpg");
        QTest::newRow("quotes") << QByteArray("say \"cheese\" it's.HEIC") << QByteArray("say \"cheese\" it's.jpg");
        QTest::newRow("leading-dash") << QByteArray("-rf.heic") << QByteArray("-rf.jpg");
        QTest::newRow("utf8") << QByteArray("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.heic")
                              << QByteArray("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.jpg");
    }
    void oddNamesConvert()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, output);
        // A folder whose own name is Latin-1 too, as a whole card copied from such a system.
        const QByteArray folder = At("ann\xE9"
                                     "e");
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        QVERIFY(WriteBytes(JoinPath(folder, name), ReadBytes(Local(kPhotos + "oiio/IMG_7702_small.heic"))));

        ConvertSettings settings;
        settings.outputDir = At("worker");
        QVERIFY(::mkdir(settings.outputDir.constData(), 0755) == 0);
        const RunResult worker = RunWorker({JoinPath(folder, name)}, settings);
        QCOMPARE(worker.failures, QStringList());
        QCOMPARE(worker.files.keys(), QList<QByteArray>{output});

        // The program itself, handed the folder and an output folder named in Latin-1.
        QByteArray messages;
        const QByteArray outputFolder = At("sortie-\xE9t\xE9");
        QCOMPARE(RunProgram({"-r", "-o", outputFolder, At("")}, &messages), 0);
        // -r keeps the tree: the output sits in a folder named as the photo's.
        const QByteArray mirrored = JoinPath(outputFolder, "ann\xE9"
                                                           "e");
        QCOMPARE(FilesIn(outputFolder).keys(), QList<QByteArray>{FileNameOf(folder)});
        QCOMPARE(FilesIn(mirrored).keys(), QList<QByteArray>{output});
        QCOMPARE(FilesIn(mirrored).value(output), worker.files.value(output));
        // One line per photo and the summary: a newline in a name is shown, not written.
        QCOMPARE(messages.count('\n'), 2);
        QVERIFY2(messages.contains("1 converted, 0 failed"), messages.constData());

        // Named on the command line, after "--" for the one that starts with a dash.
        messages.clear();
        const QByteArray named = At("named");
        QCOMPARE(RunProgram({"-o", named, "--", JoinPath(folder, name)}, &messages), 0);
        QCOMPARE(FilesIn(named).keys(), QList<QByteArray>{output});
    }
};

QTEST_GUILESS_MAIN(TestRunnersAgree)
#include "tst_runners_agree.moc"
