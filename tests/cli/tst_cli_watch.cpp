// pixvane-convert --watch as a separate process: photos already there, photos written in
// pieces, photos that arrive while the first batch runs, each converted exactly once; photos
// converted before skipped; a signal ends it cleanly.
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

const QString kSmallPhoto = QStringLiteral("oiio/IMG_7702_small.heic");
const QString kLargerPhoto = QStringLiteral("libheif/example.heic");

// A running pixvane-convert --watch and everything it wrote on stderr so far.
class Watcher
{
public:
    explicit Watcher(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(PIXVANE_CONVERT), arguments);
    }
    ~Watcher()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    bool started() { return m_process.waitForStarted(10'000); }
    QString lines()
    {
        m_lines += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_lines;
    }
    // The lines that name this photo.
    QStringList linesOf(const QString &photo)
    {
        QStringList found;
        for (const QString &line : lines().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(photo + QLatin1String(" -> ")) || line.startsWith(photo + QLatin1String(": ")))
                found << line;
        }
        return found;
    }
    // Sends the signal and waits for the end; the exit code, or -1 when it did not end by itself.
    int stop(int signal)
    {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(30'000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        lines();
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    QString m_lines;
};

// Writes the file in three pieces, each flushed and closed, with pauses between them.
bool WriteInPieces(const QString &source, const QString &target, int pauseMs)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    const qsizetype piece = bytes.size() / 3;
    for (int i = 0; i < 3; ++i) {
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const qsizetype from = i * piece;
        const qsizetype length = i == 2 ? bytes.size() - from : piece;
        if (out.write(bytes.constData() + from, length) != length)
            return false;
        out.close();
        if (i < 2)
            QThread::msleep(ulong(pauseMs));
    }
    return true;
}

} // namespace

class TestCliWatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_in, m_out;

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_in = m_folder->filePath(QStringLiteral("camera"));
        m_out = m_folder->filePath(QStringLiteral("converted"));
        QVERIFY(QDir().mkpath(m_in));
    }

    // A photo written in three pieces with pauses is converted once, when complete.
    void photoInPieces_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("short pauses") << 100;
        QTest::newRow("pauses of half a second") << 500;
    }
    void photoInPieces()
    {
        QFETCH(int, pauseMs);
        Watcher watcher({QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out});
        QVERIFY(watcher.started());
        const QString photo = QDir(m_in).filePath(QStringLiteral("IMG_0001.heic"));
        QVERIFY(WriteInPieces(kTestPhotos + kLargerPhoto, photo, pauseMs));
        const QString jpeg = QDir(m_out).filePath(QStringLiteral("IMG_0001.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(jpeg), 30'000);
        // Time enough for a second conversion, were there one.
        QTest::qWait(2000);
        QCOMPARE(watcher.stop(SIGTERM), 0);
        const QStringList lines = watcher.linesOf(photo);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), photo + QLatin1String(" -> ") + jpeg);
        QCOMPARE(QFileInfo(jpeg).lastModified(), QFileInfo(photo).lastModified());
    }

    // The photos there at the start are converted, and those copied in while that first
    // batch still runs are converted after it, each once.
    void photosDuringTheFirstBatch()
    {
        constexpr int kFirst = 16;
        for (int i = 1; i <= kFirst; ++i)
            QVERIFY(
                QFile::copy(kTestPhotos + kLargerPhoto, QDir(m_in).filePath(QStringLiteral("first %1.heic").arg(i))));
        Watcher watcher(
            {QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out, QStringLiteral("-j"), QStringLiteral("1")});
        QVERIFY(watcher.started());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.lines().contains(QLatin1String(" -> ")), 30'000);
        QStringList later;
        for (int i = 1; i <= 3; ++i) {
            later << QDir(m_in).filePath(QStringLiteral("later %1.heic").arg(i));
            QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, later.last()));
        }
        // The first batch was still under way when they arrived.
        QVERIFY(watcher.lines().count(QLatin1String(" -> ")) < kFirst);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.lines().count(QLatin1String(" -> ")), kFirst + 3, 60'000);
        QCOMPARE(watcher.stop(SIGINT), 0);
        for (int i = 1; i <= kFirst; ++i)
            QCOMPARE(watcher.linesOf(QDir(m_in).filePath(QStringLiteral("first %1.heic").arg(i))).size(), 1);
        for (const QString &photo : later)
            QCOMPARE(watcher.linesOf(photo).size(), 1);
        QCOMPARE(QDir(m_out).entryList(QDir::Files).size(), kFirst + 3);
    }

    // A second watch of the same folder converts nothing again; a photo changed since is
    // converted anew.
    void convertedBeforeSkipped()
    {
        const QString kept = QDir(m_in).filePath(QStringLiteral("kept.heic"));
        const QString changed = QDir(m_in).filePath(QStringLiteral("changed.heic"));
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, kept));
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, changed));
        {
            Watcher first({QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out});
            QVERIFY(first.started());
            QTRY_COMPARE_WITH_TIMEOUT(first.lines().count(QLatin1String(" -> ")), 2, 30'000);
            QCOMPARE(first.stop(SIGTERM), 0);
        }
        const QString keptJpeg = QDir(m_out).filePath(QStringLiteral("kept.jpg"));
        const QDateTime keptTime = QFileInfo(keptJpeg).lastModified();
        // The photo changed after its conversion: its JPEG is older than it now.
        QFile changedJpeg(QDir(m_out).filePath(QStringLiteral("changed.jpg")));
        QVERIFY(changedJpeg.open(QIODevice::Append));
        QVERIFY(changedJpeg.setFileTime(QFileInfo(changed).lastModified().addSecs(-100),
                                        QFileDevice::FileModificationTime));
        changedJpeg.close();

        Watcher second({QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out});
        QVERIFY(second.started());
        QTRY_COMPARE_WITH_TIMEOUT(second.linesOf(changed).size(), 1, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(second.linesOf(kept).size(), 1, 30'000);
        QCOMPARE(second.stop(SIGTERM), 0);
        QCOMPARE(second.linesOf(kept).first(), kept + QLatin1String(": skipped, converted before"));
        QVERIFY(second.linesOf(changed).first().startsWith(changed + QLatin1String(" -> ")));
        QCOMPARE(QFileInfo(keptJpeg).lastModified(), keptTime);
    }

    // The watch converts with the options the command line gives, as a batch does: the
    // format, the longest side and no location.
    void optionsHeeded()
    {
        const QString photo = kTestPhotos + QStringLiteral("immich/IMG_2682.heic");
        const QJsonObject original = ExifTool(photo);
        if (original.isEmpty())
            QSKIP("exiftool is not installed");
        QVERIFY(original.contains(QStringLiteral("EXIF:GPSLatitude")));
        Watcher watcher({QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out, QStringLiteral("-f"),
                         QStringLiteral("webp"), QStringLiteral("--max-size"), QStringLiteral("400"),
                         QStringLiteral("--no-location")});
        QVERIFY(watcher.started());
        QVERIFY(QFile::copy(photo, QDir(m_in).filePath(QStringLiteral("IMG_2682.heic"))));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.lines().count(QLatin1String(" -> ")), 1, 30'000);
        QCOMPARE(watcher.stop(SIGTERM), 0);
        const QString output = QDir(m_out).filePath(QStringLiteral("IMG_2682.webp"));
        const QJsonObject tags = ExifTool(output);
        QVERIFY2(!tags.isEmpty(), qPrintable(output));
        QCOMPARE(std::max(tags.value(QStringLiteral("RIFF:ImageWidth")).toInt(),
                          tags.value(QStringLiteral("RIFF:ImageHeight")).toInt()),
                 400);
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        QCOMPARE(tags.value(QStringLiteral("EXIF:DateTimeOriginal")),
                 original.value(QStringLiteral("EXIF:DateTimeOriginal")));
    }

    // With -r, a sub-folder made while watching is watched too; its photos keep their place.
    void newSubFolder()
    {
        Watcher watcher({QStringLiteral("--watch"), m_in, QStringLiteral("-r"), QStringLiteral("-o"), m_out});
        QVERIFY(watcher.started());
        QTest::qWait(300);
        const QString sub = QDir(m_in).filePath(QStringLiteral("2026/12"));
        QVERIFY(QDir().mkpath(sub));
        QTest::qWait(300);
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, QDir(sub).filePath(QStringLiteral("a.heic"))));
        const QString jpeg = QDir(m_out).filePath(QStringLiteral("2026/12/a.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(jpeg), 30'000);
        QCOMPARE(watcher.stop(SIGINT), 0);
    }

    // Photos of one name that go to one output name each keep an output of their own: the
    // second takes "name (2)". A second watch takes every one as converted before, even two
    // photos of the very same date, and writes nothing.
    void sameNameKeptApart_data()
    {
        QTest::addColumn<QStringList>("photos"); // below the watched folder
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("sameDate");
        const QStringList flat{QStringLiteral("-r"), QStringLiteral("--flat")};
        QTest::newRow("sub-folders into one folder")
            << QStringList{"a/IMG_0001.heic", "b/IMG_0001.heic"} << flat << false;
        QTest::newRow("sub-folders, photos of one date")
            << QStringList{"a/IMG_0001.heic", "b/IMG_0001.heic", "c/IMG_0001.heic"} << flat << true;
        QTest::newRow("one folder, two extensions")
            << QStringList{"IMG_0001.heic", "IMG_0001.hif"} << QStringList{} << false;
    }
    void sameNameKeptApart()
    {
        QFETCH(QStringList, photos);
        QFETCH(QStringList, options);
        QFETCH(bool, sameDate);
        const QStringList sources{kSmallPhoto, kLargerPhoto, QStringLiteral("immich/IMG_2682.heic")};
        QDateTime date = QDateTime::currentDateTime().addSecs(-3600);
        for (qsizetype i = 0; i < photos.size(); ++i) {
            const QString path = QDir(m_in).filePath(photos[i]);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(QFile::copy(kTestPhotos + sources[i], path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(sameDate ? date : date.addSecs(i), QFileDevice::FileModificationTime));
        }
        const QStringList arguments =
            QStringList{QStringLiteral("--watch"), m_in, QStringLiteral("-o"), m_out} + options;
        {
            Watcher first(arguments);
            QVERIFY(first.started());
            QTRY_COMPARE_WITH_TIMEOUT(first.lines().count(QLatin1String(" -> ")), photos.size(), 60'000);
            QCOMPARE(first.stop(SIGTERM), 0);
        }
        QStringList expected{QStringLiteral("IMG_0001.jpg")};
        for (qsizetype i = 2; i <= photos.size(); ++i)
            expected << QStringLiteral("IMG_0001 (%1).jpg").arg(i);
        expected.sort();
        QStringList outputs = QDir(m_out).entryList(QDir::Files);
        outputs.sort();
        QCOMPARE(outputs, expected);
        // Each output is a different photo's: their sizes differ as the photos do.
        QSet<qint64> sizes;
        QMap<QString, QDateTime> written;
        for (const QString &name : expected) {
            const QFileInfo output(QDir(m_out).filePath(name));
            sizes.insert(output.size());
            written.insert(name, output.lastModified());
        }
        QCOMPARE(sizes.size(), photos.size());

        Watcher second(arguments);
        QVERIFY(second.started());
        QTRY_COMPARE_WITH_TIMEOUT(second.lines().count(QLatin1String(": skipped, converted before")), photos.size(),
                                  60'000);
        QTest::qWait(1500);
        QCOMPARE(second.stop(SIGTERM), 0);
        QCOMPARE(second.lines().count(QLatin1String(" -> ")), 0);
        outputs = QDir(m_out).entryList(QDir::Files);
        outputs.sort();
        QCOMPARE(outputs, expected);
        for (const QString &name : expected)
            QCOMPARE(QFileInfo(QDir(m_out).filePath(name)).lastModified(), written.value(name));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a path besides") << QStringList{"--watch", ".", "photo.heic"};
        QTest::newRow("one PDF") << QStringList{"--watch", ".", "-f", "pdf"};
        QTest::newRow("no such folder") << QStringList{"--watch", "no-such-folder"};
        QTest::newRow("empty name") << QStringList{"--watch", ""};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.setWorkingDirectory(m_folder->path());
        process.start(QStringLiteral(PIXVANE_CONVERT), arguments);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCliWatch)
#include "tst_cli_watch.moc"
