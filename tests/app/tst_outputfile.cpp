// The one writer of files that get their name only when complete (corvex/encode/PendingFile.h),
// through both its faces: the program's OutputFile (Qt strings, whole buffers) and the
// decoder library's stdio stream. Child processes of the test are killed while they write,
// through every writer of the program and of the library.
#include "app/IniFile.h"
#include "convert/OutputFile.h"
#include "corvex/api/corvex.h"
#include "corvex/encode/PendingFile.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/TestPhotos.h"
#include "tests/support/UnnamedFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Fixtures;
using corvex::PendingFile;

namespace {

constexpr qsizetype kChunk = 1 << 20;
constexpr int kChunks = 12;

// A phone photo large enough that writing its JPEG or PNG takes a noticeable while.
const QString kPhoto = kTestPhotos + "exifr/heic-iphone7.heic";
const QByteArray kPngEnd("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);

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

bool Convert(uint32_t handle, const QString &format, const QString &output)
{
    const QByteArray in = QFile::encodeName(kPhoto);
    const QByteArray out = QFile::encodeName(output);
    if (format == QLatin1String("png"))
        return (corvexlib_decodeHeicToPng(handle, in.constData(), out.constData(), 1) & 0xff) != 0;
    return (corvexlib_decodeHeic(handle, in.constData(), out.constData(), 90) & 0xff) != 0;
}

// The child: converts the photo through the decoder library again and again until it is
// killed, to new names out-N.jpg / out-N.png, or always to the same photo.jpg when replacing.
int ConvertUntilKilled(const QString &format, bool replacing, const QString &folder)
{
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    if (handle == 0)
        return 2;
    fputs("ready\n", stdout);
    fflush(stdout);
    for (int index = 1;; ++index) {
        const QString name = replacing ? QStringLiteral("photo") : QStringLiteral("out-%1").arg(index);
        if (!Convert(handle, format, folder + '/' + name + '.' + format))
            return 3;
    }
}

// Watches the process until it holds an unnamed file, for at most the time given.
void WatchForUnnamedFile(qint64 pid, qint64 milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired() && !HoldsUnnamedFile(pid))
        QThread::usleep(200);
}

// Stops the child where it is, tells whether it held a file being written, and kills it.
bool StopAndKill(QProcess &child)
{
    ::kill(pid_t(child.processId()), SIGSTOP);
    if (!WaitUntilStopped(child.processId()))
        qWarning("the child did not stop");
    const bool caughtWriting = HoldsUnnamedFile(child.processId());
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    return caughtWriting;
}

mode_t Mode(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Writes beyond this size fail (EFBIG) while the object lives: a disk that fills up.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved = {};
    void (*m_savedHandler)(int) = SIG_DFL;
};

// One save through either face: the program's OutputFile, which writes whole buffers, or
// the decoder library's stdio stream.
class Save
{
public:
    Save(const QString &face, const QString &target, bool preferUnnamed)
    {
        if (face == QLatin1String("stream"))
            m_stream = std::make_unique<PendingFile>(Local(target).toStdString(), preferUnnamed);
        else
            m_qt = std::make_unique<OutputFile>(target, preferUnnamed);
    }

    bool isOpen() const { return m_qt ? m_qt->isOpen() : m_stream->isOpen(); }
    OutputFile::Kind kind() const { return m_qt ? m_qt->kind() : m_stream->kind(); }
    QByteArray writePath() const { return m_qt ? m_qt->writePath() : QByteArray::fromStdString(m_stream->writePath()); }
    bool write(const QByteArray &bytes)
    {
        if (m_qt)
            return m_qt->write(bytes);
        return m_stream->stream() != nullptr
               && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream->stream()) == size_t(bytes.size());
    }
    bool commit() { return m_qt ? m_qt->commit() : m_stream->commit(); }
    int error() const { return m_qt ? m_qt->error() : m_stream->error(); }
    void abandon()
    {
        if (m_stream)
            m_stream->abandon();
        else
            m_qt.reset();
    }

private:
    std::unique_ptr<OutputFile> m_qt;
    std::unique_ptr<PendingFile> m_stream;
};

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_reference[2]; // the photo's JPEG and PNG, as every conversion writes them
    qint64 m_conversionMs = 0; // the longer of the two, to spread the kills over

    QString Path(const QString &name) const { return m_work->filePath(name); }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(handle != 0);
        for (int png = 0; png < 2; ++png) {
            const QString format = png ? "png" : "jpg";
            const QString output = folder.filePath("photo." + format);
            QElapsedTimer timer;
            timer.start();
            QVERIFY(Convert(handle, format, output));
            m_conversionMs = std::max(m_conversionMs, timer.elapsed());
            m_reference[png] = ReadFile(output);
        }
        corvexlib_uninit(handle);
        QVERIFY(m_reference[0].endsWith("\xFF\xD9"));
        QVERIFY(m_reference[1].endsWith(kPngEnd));
    }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
    }

    // What a save leaves in the folder, both faces, both ways, and what the folder shows
    // meanwhile. A replaced file's rights stay.
    void save_data()
    {
        QTest::addColumn<QString>("face"); // "qt" (OutputFile) or "stream" (PendingFile's stream)
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QByteArray>("existing"); // empty: no file at the target
        QTest::addColumn<QString>("end"); // commit, abandon, destroy, or full (writes fail)
        for (const QString face : {"qt", "stream"}) {
            for (const bool unnamed : {true, false}) {
                const QByteArray row = face.toLatin1() + (unnamed ? "-unnamed-" : "-hidden-name-");
                QTest::newRow(row + "new") << face << unnamed << QByteArray() << "commit";
                QTest::newRow(row + "replaces") << face << unnamed << QByteArray("old") << "commit";
                QTest::newRow(row + "abandoned-new") << face << unnamed << QByteArray() << "abandon";
                QTest::newRow(row + "abandoned-keeps-old") << face << unnamed << QByteArray("old") << "abandon";
                QTest::newRow(row + "destroyed-keeps-old") << face << unnamed << QByteArray("old") << "destroy";
                QTest::newRow(row + "failed-new") << face << unnamed << QByteArray() << "full";
                QTest::newRow(row + "failed-keeps-old") << face << unnamed << QByteArray("old") << "full";
            }
        }
    }
    void save()
    {
        QFETCH(QString, face);
        QFETCH(bool, preferUnnamed);
        QFETCH(QByteArray, existing);
        QFETCH(QString, end);
        const bool committed = end == QLatin1String("commit");
        const QString target = Path("photo.jpg");
        if (!existing.isEmpty()) {
            QVERIFY(WriteFile(target, existing));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        }
        const QStringList before = Entries(m_work->path());
        // Larger than the stream's buffer, so that some of it reaches the file before commit().
        const QByteArray body = "head" + QByteArray(256 * 1024, 'n');
        {
            Save file(face, target, preferUnnamed);
            QVERIFY(file.isOpen());
            QCOMPARE(file.kind(), preferUnnamed ? OutputFile::Kind::Unnamed : OutputFile::Kind::HiddenName);
            std::unique_ptr<FileSizeLimit> limit;
            if (end == QLatin1String("full"))
                limit = std::make_unique<FileSizeLimit>(64 * 1024);
            const bool wrote = file.write(body);
            QVERIFY(wrote || end == QLatin1String("full"));
            // The Qt face writes at once; the stream keeps its last block until commit().
            if (face == QLatin1String("qt") && wrote)
                QCOMPARE(ReadFile(QFile::decodeName(file.writePath())), body);
            // Until it is committed, only the hidden-name way shows in the folder.
            const QStringList during = Entries(m_work->path());
            QCOMPARE(during.size(), before.size() + (preferUnnamed ? 0 : 1));
            if (!preferUnnamed)
                QVERIFY(QRegularExpression("^\\.photo\\.jpg\\.[0-9a-f]{1,8}\\.part$")
                            .match(QStringList(during).filter(".part").value(0))
                            .hasMatch());
            QCOMPARE(ReadFile(target), existing);
            if (end == QLatin1String("commit") || end == QLatin1String("full"))
                QCOMPARE(file.commit(), committed);
            limit.reset();
            QCOMPARE(file.error(), end == QLatin1String("full") ? EFBIG : 0);
            if (end == QLatin1String("abandon"))
                file.abandon();
        }
        QCOMPARE(Entries(m_work->path()),
                 committed || !existing.isEmpty() ? QStringList({"photo.jpg"}) : QStringList());
        QCOMPARE(ReadFile(target), committed ? body : existing);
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

    // A folder at the target's name, a missing folder, a file where a folder should be:
    // false, the system's reason, and nothing left behind.
    void cannotSave_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        for (const QString face : {"qt", "stream"}) {
            for (const bool unnamed : {true, false}) {
                const QByteArray row = face.toLatin1() + (unnamed ? "-unnamed-" : "-hidden-name-");
                QTest::newRow(row + "folder-at-target") << face << unnamed << "taken" << EISDIR;
                QTest::newRow(row + "missing-folder") << face << unnamed << "missing/out.pdf" << ENOENT;
                QTest::newRow(row + "file-as-folder") << face << unnamed << "file/out.pdf" << ENOTDIR;
            }
        }
    }
    void cannotSave()
    {
        QFETCH(QString, face);
        QFETCH(bool, preferUnnamed);
        QFETCH(QString, target);
        QFETCH(int, error);
        QVERIFY(QDir(work()).mkdir("taken"));
        QVERIFY(WriteFile(Path("file"), "a file"));
        {
            Save file(face, Path(target), preferUnnamed);
            QVERIFY(!(file.write("new") && file.commit()));
            QCOMPARE(file.error(), error);
        }
        QCOMPARE(Entries(work()), QStringList({"file", "taken"}));
        QVERIFY(Entries(Path("taken")).isEmpty());
        QCOMPARE(ReadFile(Path("file")), QByteArray("a file"));
    }

    // A save that needs a hidden name first removes those that earlier saves of the same
    // target left when killed, of today's shape or of the decoder library's earlier one;
    // names of any other shape stay.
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
        // 4194305: above the largest pid the system gives, so no process of that pid runs.
        const QStringList leftovers = {".out.pdf.1a2b3c4d.part", ".out.pdf.0.part",
                                       ".out.pdf.4194305.276ecfaafe7.0.part"};
        const QStringList others = {".out.pdf.notours.part", ".out.pdf.1a2b3c4d5.part", ".other.pdf.1a2b.part",
                                    "out.pdf.1a2b.part",     ".out.pdf.1a2b.part.jpg",  ".out.pdf.1.2.part",
                                    ".out.pdf.x1.2.3.part",  ".out.pdf..part"};
        for (const QString &name : leftovers + others)
            QVERIFY(WriteFile(Path(name), "x"));
        if (replacing)
            QVERIFY(WriteFile(Path("out.pdf"), "old"));
        OutputFile file(Path("out.pdf"), preferUnnamed);
        QVERIFY(file.write("new") && file.commit());
        QStringList expected = others + QStringList({"out.pdf"});
        expected.sort();
        QCOMPARE(Entries(work()), expected);
        QCOMPARE(ReadFile(Path("out.pdf")), QByteArray("new"));
    }

    // A hidden name whose writer is still at work is that writer's, not a leftover: a save
    // of the same target leaves it, whether the writer holds its lock (today's shape) or
    // its pid still runs (the earlier shape, whose writers took no lock).
    void saveKeepsLiveWritersFiles_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<bool>("locked");
        const QString ownPid = QString::number(::getpid());
        const struct
        {
            const char *row;
            bool unnamed;
            bool replacing;
        } ways[] = {{"unnamed-replacing", true, true},
                    {"hidden-name-new", false, false},
                    {"hidden-name-replacing", false, true}};
        for (const auto &way : ways) {
            QTest::newRow(QByteArray(way.row) + "-locked")
                << way.unnamed << way.replacing << QStringLiteral(".out.pdf.1a2b3c4d.part") << true;
            QTest::newRow(QByteArray(way.row) + "-earlier-shape-running-pid")
                << way.unnamed << way.replacing << ".out.pdf." + ownPid + ".276ecfaafe7.0.part" << false;
        }
    }
    void saveKeepsLiveWritersFiles()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(bool, replacing);
        QFETCH(QString, hidden);
        QFETCH(bool, locked);
        QVERIFY(WriteFile(Path(hidden), "being written"));
        const int writer = ::open(QFile::encodeName(Path(hidden)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        if (locked)
            QVERIFY(::flock(writer, LOCK_EX | LOCK_NB) == 0);
        if (replacing)
            QVERIFY(WriteFile(Path("out.pdf"), "old"));
        {
            OutputFile file(Path("out.pdf"), preferUnnamed);
            QVERIFY(file.write("new") && file.commit());
        }
        QCOMPARE(Entries(work()), QStringList({hidden, "out.pdf"}));
        QCOMPARE(ReadFile(Path(hidden)), QByteArray("being written"));
        QCOMPARE(ReadFile(Path("out.pdf")), QByteArray("new"));
    }

    // Two writers replacing the same files at once, both ways and both faces: neither
    // takes the other's file for a leftover, so every save succeeds, and every file ends
    // whole with nothing left beside it. A bounded number of rounds, not a time.
    void racingWritersNeverFail_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("preferUnnamed");
        for (const QString face : {"qt", "stream"}) {
            QTest::newRow(qPrintable(face + "-unnamed")) << face << true;
            QTest::newRow(qPrintable(face + "-hidden-name")) << face << false;
        }
    }
    void racingWritersNeverFail()
    {
        QFETCH(QString, face);
        QFETCH(bool, preferUnnamed);
        constexpr int kRounds = 1500;
        const QStringList names = {"a.jpg", "b.jpg"};
        for (const QString &name : names)
            QVERIFY(WriteFile(Path(name), "old"));
        const auto race = [&](char mark, QStringList *failures) {
            for (int round = 0; round < kRounds; ++round) {
                const QString name = names[round % names.size()];
                Save file(face, Path(name), preferUnnamed);
                const QByteArray body(64 + round % 200, mark);
                if (!(file.write(body) && file.commit()))
                    *failures << QStringLiteral("%1 round %2: %3")
                                     .arg(name)
                                     .arg(round)
                                     .arg(QString::fromLocal8Bit(std::strerror(file.error())));
            }
        };
        QStringList failures[2];
        std::thread other(race, 'x', &failures[1]);
        race('y', &failures[0]);
        other.join();
        QVERIFY2(failures[0].isEmpty() && failures[1].isEmpty(),
                 qPrintable((failures[0] + failures[1]).mid(0, 5).join("; ")));
        QCOMPARE(Entries(work()), names);
        for (const QString &name : names) {
            const QByteArray written = ReadFile(Path(name));
            QVERIFY(!written.isEmpty());
            QCOMPARE(written, QByteArray(written.size(), written[0]));
        }
    }

    // A link at the target stays a link; the file it points to gets the new content.
    void followsLink_data()
    {
        QTest::addColumn<QString>("face");
        QTest::newRow("qt") << "qt";
        QTest::newRow("stream") << "stream";
    }
    void followsLink()
    {
        QFETCH(QString, face);
        QVERIFY(QDir(work()).mkdir("elsewhere"));
        QVERIFY(WriteFile(Path("elsewhere/Pixvane.ini"), "old"));
        QVERIFY(QFile::link(Path("elsewhere/Pixvane.ini"), Path("Pixvane.ini")));
        {
            Save file(face, Path("Pixvane.ini"), true);
            QVERIFY(file.write("new") && file.commit());
        }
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
                WatchForUnnamedFile(child.processId(), 20000);
            caughtWriting += StopAndKill(child) ? 1 : 0;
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

    // A conversion through the decoder library killed at several moments leaves only
    // complete outputs, the same way: eight moments over about one and a half conversions,
    // then, until one caught the child writing (decoding the photo takes most of each
    // conversion), kills as soon as the child is seen writing. A replaced file can show
    // under its hidden name until the next conversion to it.
    void killedConversionLeavesOnlyCompleteFiles_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("decoder-jpeg") << "jpg" << false;
        QTest::newRow("decoder-png") << "png" << false;
        QTest::newRow("decoder-jpeg-replacing") << "jpg" << true;
        QTest::newRow("decoder-png-replacing") << "png" << true;
    }
    void killedConversionLeavesOnlyCompleteFiles()
    {
        QFETCH(QString, format);
        QFETCH(bool, replacing);
        const QByteArray &reference = m_reference[format == QLatin1String("png") ? 1 : 0];
        const QByteArray ending = format == QLatin1String("png") ? kPngEnd : QByteArray("\xFF\xD9");
        const QRegularExpression named(replacing ? QStringLiteral("^photo\\.%1$").arg(format)
                                                 : QStringLiteral("^out-\\d+\\.%1$").arg(format));
        const QRegularExpression leftover(QStringLiteral("^\\.photo\\.%1\\.[0-9a-f]{1,8}\\.part$").arg(format));
        const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(handle != 0);
        int caughtWriting = 0;
        int leftovers = 0;
        int run = 0;
        for (; run < 8 || (caughtWriting == 0 && run < 16); ++run) {
            const qint64 delayMs = m_conversionMs * run * 3 / 16;
            const QString folder = Path(QStringLiteral("run-%1").arg(run));
            QVERIFY(QDir().mkpath(folder));
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--convert-until-killed", format, replacing ? "replace" : "new", folder});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(60000));
            QCOMPARE(child.readLine(), QByteArray("ready\n"));
            if (run < 8)
                QThread::msleep(static_cast<unsigned long>(delayMs));
            else
                WatchForUnnamedFile(child.processId(), 2 * m_conversionMs + 1000);
            caughtWriting += StopAndKill(child) ? 1 : 0;
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            for (const QString &entry : Entries(folder)) {
                const bool isLeftover = replacing && leftover.match(entry).hasMatch();
                leftovers += isLeftover ? 1 : 0;
                QVERIFY2(named.match(entry).hasMatch() || isLeftover, qPrintable(entry));
                const QByteArray bytes = ReadFile(folder + '/' + entry);
                QVERIFY2(bytes.endsWith(ending), qPrintable(entry));
                QVERIFY2(bytes == reference, qPrintable(entry));
            }
            if (replacing) {
                QVERIFY(Convert(handle, format, folder + "/photo." + format));
                QCOMPARE(Entries(folder), QStringList({"photo." + format}));
                QCOMPARE(ReadFile(folder + "/photo." + format), reference);
            }
            QVERIFY(QDir(folder).removeRecursively());
        }
        corvexlib_uninit(handle);
        qInfo("caught writing %d times of %d; hidden names left by a replace: %d", caughtWriting, run, leftovers);
        QVERIFY(caughtWriting > 0);
    }

private:
    QString work() const { return m_work->path(); }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--write-until-killed") == 0)
        return WriteUntilKilled(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 5 && qstrcmp(argv[1], "--convert-until-killed") == 0)
        return ConvertUntilKilled(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "replace") == 0,
                                  QString::fromLocal8Bit(argv[4]));
    TestOutputFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputfile.moc"
