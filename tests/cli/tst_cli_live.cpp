// pixvane-convert --live: the option's words, and Live Photos converted by the program run
// as a process, with its lines and exit status.
#include "cli/CommandLine.h"
#include "tests/convert/LiveFixture.h"

#include <libheif/heif.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The result of one run of the program: exitCode stays -1 when the run timed out or ended
// abnormally, so any test comparing it with 0 or 2 then fails.
struct Ran
{
    int exitCode = -1;
    QString output; // standard output and error together
};

// Runs the program given by PIXVANE_CONVERT and waits up to 300000 ms, five minutes. The merged
// channel mode puts error lines into output in the order written. On a timeout or crash the
// defaults are returned and nothing is read.
Ran RunConvert(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(PIXVANE_CONVERT), arguments);
    Ran ran;
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.exitCode = process.exitCode();
    ran.output = QString::fromUtf8(process.readAll());
    return ran;
}

// Lists the names of the files in a folder, hidden ones included and subfolders left out, sorted
// by name. The expected lists in the tests are written in that sorted order.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened reads as an empty array.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCliLive : public QObject
{
    Q_OBJECT

private slots:
    // libheif is initialised once for the whole run and released again in cleanupTestCase.
    void initTestCase() { QCOMPARE(heif_init(nullptr).code, heif_error_Ok); }
    void cleanupTestCase() { heif_deinit(); }

    void option_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode"); // -1: a usage error
        QTest::newRow("default") << QStringList{"a.heic"} << int(LiveMode::PhotoOnly);
        QTest::newRow("off") << QStringList{"--live", "off", "a.heic"} << int(LiveMode::PhotoOnly);
        QTest::newRow("keep") << QStringList{"--live", "keep", "a.heic"} << int(LiveMode::Keep);
        QTest::newRow("motion") << QStringList{"--live=motion", "a.heic"} << int(LiveMode::Motion);
        // When --live is given twice, the later word decides: keep then off gives PhotoOnly.
        QTest::newRow("last one counts") << QStringList{"--live", "keep", "--live", "off", "a.heic"}
                                         << int(LiveMode::PhotoOnly);
        QTest::newRow("unknown word") << QStringList{"--live", "video", "a.heic"} << -1;
        // Words are matched with case, so KEEP is refused like an unknown word.
        QTest::newRow("upper case") << QStringList{"--live", "KEEP", "a.heic"} << -1;
    }
    void option()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        // Only the parser is exercised here and no process is started. A refused word must yield a
        // UsageError whose message lists the three accepted words.
        const ParsedCommandLine parsed = ParseCommandLine(arguments, 1);
        if (mode < 0) {
            const auto *error = std::get_if<UsageError>(&parsed);
            QVERIFY(error != nullptr);
            QVERIFY2(error->message.contains("off, keep or motion"), qPrintable(error->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request != nullptr);
        QCOMPARE(int(request->live), mode);
    }

    // A folder with a Live Photo, a second one of the same name from another folder, a
    // photo whose video carries another identifier, and a video alone.
    void folderConverted_data()
    {
        QTest::addColumn<QString>("live");
        QTest::addColumn<QStringList>("outputs");
        // Without keep only JPEGs are written. The same name coming from folders a and b turns the
        // second one into IMG_0001 (2). IMG_0003.MOV has no photo, so it gives no output in any
        // mode.
        QTest::newRow("off") << "off" << QStringList{"IMG_0001 (2).jpg", "IMG_0001.jpg", "IMG_0002.jpg"};
        // With keep, each paired video is copied beside its JPEG under the JPEG's name, so the (2)
        // carries over into the video's name. IMG_0002's video is not kept because its identifier
        // does not match.
        QTest::newRow("keep") << "keep"
                              << QStringList{"IMG_0001 (2).MOV", "IMG_0001 (2).jpg", "IMG_0001.MOV", "IMG_0001.jpg",
                                             "IMG_0002.jpg"};
        QTest::newRow("motion") << "motion" << QStringList{"IMG_0001 (2).jpg", "IMG_0001.jpg", "IMG_0002.jpg"};
    }
    void folderConverted()
    {
        QFETCH(QString, live);
        QFETCH(QStringList, outputs);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QDir root(work.path());
        QVERIFY(root.mkpath("a") && root.mkpath("b") && root.mkpath("out"));
        // An identifier of ONE on both the photo and the video makes a pair; TWO against NOT-TWO
        // does not.
        QVERIFY(LiveFixture::WritePhoto(work.filePath("a/IMG_0001.heic"), "ONE"));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("a/IMG_0001.MOV"), "ONE"));
        QVERIFY(LiveFixture::WritePhoto(work.filePath("a/IMG_0002.heic"), "TWO"));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("a/IMG_0002.MOV"), "NOT-TWO"));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("a/IMG_0003.MOV"), {}));
        QVERIFY(LiveFixture::WritePhoto(work.filePath("b/IMG_0001.heic"), {}));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("b/IMG_0001.MOV"), {}, "libx264"));

        // The run uses two jobs and two input folders. The expected names show that the photo from
        // b, named second, takes the (2) even when both photos run at once.
        const Ran ran =
            RunConvert({"--live", live, "-j", "2", "-o", work.filePath("out"), work.filePath("a"), work.filePath("b")});
        QCOMPARE(ran.exitCode, 0);
        // Three photos are counted, and the lone video is never named in any line.
        QVERIFY2(ran.output.contains("3 converted, 0 failed"), qPrintable(ran.output));
        QVERIFY2(!ran.output.contains("IMG_0003"), qPrintable(ran.output));
        QCOMPARE(Entries(work.filePath("out")), outputs);
        // Kept videos must be byte-for-byte copies of their sources, each one beside the JPEG of
        // the photo from its own folder.
        if (live == "keep") {
            QCOMPARE(ReadFile(work.filePath("out/IMG_0001.MOV")), ReadFile(work.filePath("a/IMG_0001.MOV")));
            QCOMPARE(ReadFile(work.filePath("out/IMG_0001 (2).MOV")), ReadFile(work.filePath("b/IMG_0001.MOV")));
        }
        // Only motion marks a JPEG as a motion photo, and then both IMG_0001 JPEGs carry the mark.
        const bool motion = live == "motion";
        QCOMPARE(ReadFile(work.filePath("out/IMG_0001.jpg")).contains("GCamera:MotionPhoto=\"1\""), motion);
        QCOMPARE(ReadFile(work.filePath("out/IMG_0001 (2).jpg")).contains("GCamera:MotionPhoto=\"1\""), motion);
        // Its video is another photo's: no pair.
        QVERIFY(!ReadFile(work.filePath("out/IMG_0002.jpg")).contains("GCamera"));
    }

    // A video alone is no photo: named by itself it is refused, a folder of videos has none.
    void videoAloneRefused_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("said");
        QTest::newRow("the video") << "IMG_0001.MOV"
                                   << "not a HEIF photo";
        // An empty name makes filePath give the temporary folder itself, so the program is handed
        // a folder that holds only the video.
        QTest::newRow("its folder") << ""
                                    << "no HEIF photos in this folder";
    }
    void videoAloneRefused()
    {
        QFETCH(QString, given);
        QFETCH(QString, said);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(LiveFixture::WriteVideo(work.filePath("IMG_0001.MOV"), {}));
        const Ran ran = RunConvert({"--live", "keep", work.filePath(given)});
        // Exit status 2 is expected for both refusals, and the folder must still hold only the
        // video afterwards.
        QCOMPARE(ran.exitCode, 2);
        QVERIFY2(ran.output.contains(said), qPrintable(ran.output));
        QCOMPARE(Entries(work.path()), QStringList{"IMG_0001.MOV"});
    }

    // A watched folder's Live Photo keeps its video too.
    void watchedFolderKeepsTheVideo()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkpath("in") && QDir(work.path()).mkpath("out"));
        QVERIFY(LiveFixture::WritePhoto(work.filePath("in/IMG_0001.heic"), "ONE"));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("in/IMG_0001.MOV"), "ONE"));
        QProcess watcher;
        watcher.setProcessChannelMode(QProcess::MergedChannels);
        // --watch keeps the program running, so it is started directly instead of through
        // RunConvert. It is stopped with SIGTERM once a conversion line has appeared.
        watcher.start(QStringLiteral(PIXVANE_CONVERT),
                      {"--live", "keep", "--watch", work.filePath("in"), "-o", work.filePath("out")});
        QVERIFY(watcher.waitForStarted(10000));
        QString lines;
        // readAll drains the buffer, so output is gathered into lines across retries until a line
        // containing " -> " shows up, for at most 60 s.
        QTRY_VERIFY_WITH_TIMEOUT((lines += QString::fromUtf8(watcher.readAll())).contains(" -> "), 60000);
        ::kill(pid_t(watcher.processId()), SIGTERM);
        // The output folder is checked only after the program has exited.
        QVERIFY(watcher.waitForFinished(30000));
        QCOMPARE(Entries(work.filePath("out")), (QStringList{"IMG_0001.MOV", "IMG_0001.jpg"}));
        QCOMPARE(ReadFile(work.filePath("out/IMG_0001.MOV")), ReadFile(work.filePath("in/IMG_0001.MOV")));
    }

    // A video that cannot be remuxed: the plain JPEG, a note, and success.
    void damagedVideoNoted()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(LiveFixture::WritePhoto(work.filePath("IMG_0001.heic"), {}));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("IMG_0001.MOV"), {}));
        // Cutting the video to 500 bytes leaves a file that cannot be made into an MP4, while the
        // photo stays whole.
        QVERIFY(QFile::resize(work.filePath("IMG_0001.MOV"), 500));
        const Ran ran = RunConvert({"--live", "motion", work.filePath("IMG_0001.heic")});
        QCOMPARE(ran.exitCode, 0);
        QVERIFY2(ran.output.contains("IMG_0001.heic: note: its Live Photo video could not be made into an MP4"),
                 qPrintable(ran.output));
        // libavformat's own complaints stay off the terminal.
        QVERIFY2(!ran.output.contains("moov atom"), qPrintable(ran.output));
        // With no -o the JPEG is written beside the photo. It must start with the JPEG
        // start-of-image marker and carry no motion photo data.
        const QByteArray jpeg = ReadFile(work.filePath("IMG_0001.jpg"));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QVERIFY(!jpeg.contains("GCamera"));
    }
};

QTEST_GUILESS_MAIN(TestCliLive)
#include "tst_cli_live.moc"
