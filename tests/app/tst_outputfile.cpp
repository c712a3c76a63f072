#include "app/IniFile.h"
#include "app/OutputFile.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/UnnamedFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Fixtures;

namespace {

constexpr qsizetype kChunk = 1 << 20;
constexpr int kChunks = 12;

// The bytes of the i-th file the child writes: recognisable, and whole only when complete.
QByteArray Chunk(int index)
{
    return QByteArray(kChunk, char('a' + index % 26));
}

// A JPEG of noise: it hardly compresses, so the files made of it take a while to write.
QByteArray NoiseJpeg(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 95);
    return bytes;
}

// The child: writes files into the folder one after the other until it is killed.
// "file": out-N.bin through OutputFile; "pdf": out-N.pdf of ten photo pages; "jpeg":
// out-N.jpg converted from a photo by the imaging path; "ini": the settings file, again
// and again. The imaging path encodes in memory and writes the file in one go, so its
// photo is large enough (several megabytes once encoded) for that write to be caught.
int WriteUntilKilled(const QString &what, const QString &folder)
{
    PdfLibrary pdf;
    ContextUnderTemporaryHome context;
    const QString photo = folder + "/../photo.heic";
    if (what == QLatin1String("jpeg") && (!context.isValid() || !WriteFile(photo, NoiseJpeg(2400))))
        return 2;
    if (what == QLatin1String("pdf")) {
        const QString jpeg = folder + "/../photo.jpg";
        if (!WriteFile(jpeg, NoiseJpeg(800)))
            return 2;
        pdf.SelectDocument(pdf.NewDocument());
        for (int page = 0; page < 10; ++page)
            AddPhotoPage(pdf, jpeg);
        pdf.DeletePages(1, 1);
    }
    fputs("ready\n", stdout);
    fflush(stdout);
    for (int index = 1;; ++index) {
        const QString name = folder + "/out-" + QString::number(index);
        if (what == QLatin1String("file")) {
            OutputFile file(name + ".bin");
            for (int chunk = 0; chunk < kChunks; ++chunk)
                file.write(Chunk(index));
            file.commit();
        } else if (what == QLatin1String("pdf")) {
            pdf.SaveToFile(name + ".pdf");
        } else if (what == QLatin1String("jpeg")) {
            theOption->DecodeToJpeg(Local(photo), Local(name + ".jpg"));
        } else {
            Ini::WriteString(folder + "/Pixvane.ini", "convert", "quality", QString::number(index));
        }
    }
}

// Watches the process until it holds an unnamed file, for at most 20 s.
void WatchForUnnamedFile(qint64 pid)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && !HoldsUnnamedFile(pid)) {
    }
}

mode_t Mode(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;

    QString Path(const QString &name) const { return work->filePath(name); }

private slots:
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    // What a save leaves in the folder, both ways of writing.
    void save_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QByteArray>("existing"); // empty: no file at the target
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QByteArray>("result"); // the target's content afterwards
        for (const bool unnamed : {true, false}) {
            const QByteArray way = unnamed ? "unnamed-" : "hidden-name-";
            QTest::newRow(way + "new") << unnamed << QByteArray() << true << QByteArray("new");
            QTest::newRow(way + "replaces") << unnamed << QByteArray("old") << true << QByteArray("new");
            QTest::newRow(way + "abandoned-new") << unnamed << QByteArray() << false << QByteArray();
            QTest::newRow(way + "abandoned-keeps-old") << unnamed << QByteArray("old") << false << QByteArray("old");
        }
    }
    void save()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(QByteArray, existing);
        QFETCH(bool, commit);
        QFETCH(QByteArray, result);
        const QString target = Path("out.pdf");
        if (!existing.isEmpty()) {
            QVERIFY(WriteFile(target, existing));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        }
        {
            OutputFile file(target);
            OutputFile forced(Path("unused"), preferUnnamed);
            OutputFile &used = preferUnnamed ? file : forced;
            QVERIFY(used.isOpen());
            QCOMPARE(used.kind(), preferUnnamed ? OutputFile::Kind::Unnamed : OutputFile::Kind::HiddenName);
        }
        QCOMPARE(Entries(work->path()), existing.isEmpty() ? QStringList() : QStringList({"out.pdf"}));
        {
            OutputFile file(target, preferUnnamed);
            QVERIFY(file.write("new"));
            QCOMPARE(ReadFile(QFile::decodeName(file.writePath())), QByteArray("new"));
            QCOMPARE(ReadFile(target), existing); // untouched while the new one is written
            if (commit)
                QVERIFY(file.commit());
        }
        QCOMPARE(Entries(work->path()), result.isEmpty() ? QStringList() : QStringList({"out.pdf"}));
        QCOMPARE(ReadFile(target), result);
        if (!existing.isEmpty())
            QCOMPARE(Mode(target), mode_t(0640));
    }

    // A new file gets the rights of any new file of this process.
    void newFileRights_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::newRow("unnamed") << true;
        QTest::newRow("hidden-name") << false;
    }
    void newFileRights()
    {
        QFETCH(bool, preferUnnamed);
        QVERIFY(WriteFile(Path("reference"), "x"));
        OutputFile file(Path("out.pdf"), preferUnnamed);
        QVERIFY(file.write("new") && file.commit());
        QCOMPARE(Mode(Path("out.pdf")), Mode(Path("reference")));
    }

    // A folder at the target's name, or a missing folder: false and nothing left behind.
    void cannotSave_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QString>("target");
        QTest::newRow("unnamed-folder-at-target") << true << "taken";
        QTest::newRow("hidden-name-folder-at-target") << false << "taken";
        QTest::newRow("unnamed-missing-folder") << true << "missing/out.pdf";
        QTest::newRow("hidden-name-missing-folder") << false << "missing/out.pdf";
    }
    void cannotSave()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(QString, target);
        QVERIFY(QDir(work->path()).mkdir("taken"));
        {
            OutputFile file(Path(target), preferUnnamed);
            QVERIFY(!(file.write("new") && file.commit()));
        }
        QCOMPARE(Entries(work->path()), QStringList({"taken"}));
        QVERIFY(Entries(Path("taken")).isEmpty());
    }

    // A save that needs a hidden name first removes those that earlier saves of the same
    // target left when killed; names of any other shape stay.
    void saveRemovesLeftovers_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("unnamed-replacing") << true << true;
        QTest::newRow("hidden-name-new") << false << false;
        QTest::newRow("hidden-name-replacing") << false << true;
    }
    void saveRemovesLeftovers()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(bool, replacing);
        const QStringList leftovers = {".out.pdf.1a2b3c4d.part", ".out.pdf.0.part"};
        const QStringList others = {".out.pdf.notours.part", ".out.pdf.1a2b3c4d5.part", ".other.pdf.1a2b.part",
                                    "out.pdf.1a2b.part", ".out.pdf.1a2b.part.jpg"};
        for (const QString &name : leftovers + others)
            QVERIFY(WriteFile(Path(name), "x"));
        if (replacing)
            QVERIFY(WriteFile(Path("out.pdf"), "old"));
        OutputFile file(Path("out.pdf"), preferUnnamed);
        QVERIFY(file.write("new") && file.commit());
        QStringList expected = others + QStringList({"out.pdf"});
        expected.sort();
        QCOMPARE(Entries(work->path()), expected);
        QCOMPARE(ReadFile(Path("out.pdf")), QByteArray("new"));
    }

    // A link at the target stays a link; the file it points to gets the new content.
    void followsLink()
    {
        QVERIFY(QDir(work->path()).mkdir("elsewhere"));
        QVERIFY(WriteFile(Path("elsewhere/Pixvane.ini"), "old"));
        QVERIFY(QFile::link(Path("elsewhere/Pixvane.ini"), Path("Pixvane.ini")));
        OutputFile file(Path("Pixvane.ini"));
        QVERIFY(file.write("new") && file.commit());
        QVERIFY(QFileInfo(Path("Pixvane.ini")).isSymLink());
        QCOMPARE(ReadFile(Path("elsewhere/Pixvane.ini")), QByteArray("new"));
        QCOMPARE(Entries(Path("elsewhere")), QStringList({"Pixvane.ini"}));
    }

    // A writer killed at several moments leaves only complete files. The child writes
    // files one after another, so every kill lands before, during or after one save; the
    // test also sees that it did catch the child with a file being written: when none of
    // eight moments did, further runs watch the child and stop it once it holds the
    // unnamed file, counted only when it still holds it after coming to a halt. New files
    // never show under another name; a replaced one (the settings file) can, for the two
    // system calls between its link and its rename, until the next save of it.
    void killedWriterLeavesOnlyCompleteFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("file") << "file";
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("imaging-jpeg") << "jpeg";
        QTest::newRow("settings") << "ini";
    }
    void killedWriterLeavesOnlyCompleteFiles()
    {
        QFETCH(QString, what);
        int caughtWriting = 0;
        QByteArray first;
        const QList<int> delaysMs = {0, 5, 15, 30, 60, 100, 150, 250};
        int run = 0;
        for (; run < delaysMs.size() || (caughtWriting == 0 && run < delaysMs.size() + 4); ++run) {
            const QString folder = Path(QStringLiteral("run-%1").arg(run));
            QVERIFY(QDir().mkpath(folder));
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--write-until-killed", what, folder});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(60000));
            QCOMPARE(child.readLine(), QByteArray("ready\n"));
            if (run < delaysMs.size())
                QThread::msleep(delaysMs[run]);
            else
                WatchForUnnamedFile(child.processId());
            ::kill(pid_t(child.processId()), SIGSTOP);
            QVERIFY(WaitUntilStopped(child.processId()));
            if (HoldsUnnamedFile(child.processId()))
                ++caughtWriting;
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            if (what == QLatin1String("ini")) {
                const QString settings = folder + "/Pixvane.ini";
                if (QFileInfo::exists(settings))
                    QVERIFY2(Ini::ReadString(settings, "convert", "quality", {}).toInt() > 0,
                             ReadFile(settings).constData());
                QVERIFY(Ini::WriteString(settings, "settings", "lang", "0"));
                QCOMPARE(Entries(folder), QStringList({"Pixvane.ini"}));
                continue;
            }
            const QStringList entries = Entries(folder);
            for (const QString &entry : entries) {
                const QString path = folder + '/' + entry;
                if (what == QLatin1String("file")) {
                    const int index = QFileInfo(entry).baseName().mid(4).toInt();
                    QVERIFY2(index > 0 && entry == QStringLiteral("out-%1.bin").arg(index), qPrintable(entry));
                    QCOMPARE(ReadFile(path), Chunk(index).repeated(kChunks));
                } else {
                    // Every save writes the same bytes, so each must equal the first one seen.
                    QVERIFY2(QRegularExpression(what == QLatin1String("pdf") ? "^out-\\d+\\.pdf$" : "^out-\\d+\\.jpg$")
                                 .match(entry)
                                 .hasMatch(),
                             qPrintable(entry));
                    if (first.isEmpty())
                        first = ReadFile(path);
                    QVERIFY(what == QLatin1String("pdf") ? first.trimmed().endsWith("%%EOF")
                                                         : first.endsWith("\xFF\xD9"));
                    QCOMPARE(ReadFile(path), first);
                }
            }
        }
        qInfo("caught writing %d times of %d", caughtWriting, run);
        QVERIFY(caughtWriting > 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--write-until-killed") == 0)
        return WriteUntilKilled(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestOutputFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputfile.moc"
