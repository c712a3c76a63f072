#include "corvex/PendingFile.h"
#include "corvex/corvex.h"
#include "tests/support/TestPhotos.h"
#include "tests/support/UnnamedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using corvex::PendingFile;

namespace {

// A phone photo large enough that writing its JPEG or PNG takes a noticeable while.
const QString kPhoto = kTestPhotos + "exifr/heic-iphone7.heic";
const QByteArray kPngEnd("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);

QStringList Entries(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

mode_t Mode(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

bool Convert(uint32_t handle, const QString &format, const QString &output)
{
    const QByteArray in = QFile::encodeName(kPhoto);
    const QByteArray out = QFile::encodeName(output);
    if (format == QLatin1String("png"))
        return (corvexlib_decodeHeicToPng(handle, in.constData(), out.constData(), 1) & 0xff) != 0;
    return (corvexlib_decodeHeic(handle, in.constData(), out.constData(), 90) & 0xff) != 0;
}

// The child: converts the photo through the library again and again until it is killed,
// to new names out-N.jpg / out-N.png, or always to the same photo.jpg when replacing.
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

} // namespace

class TestPendingFile : public QObject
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

    // What a write leaves in the folder, both ways, and what the folder shows meanwhile.
    void write_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QByteArray>("existing"); // empty: no file at the final path
        QTest::addColumn<QString>("end"); // commit, abandon, destroy, or full (writes fail)
        QTest::addColumn<bool>("committed");
        for (const bool unnamed : {true, false}) {
            const QByteArray way = unnamed ? "unnamed-" : "hidden-name-";
            QTest::newRow(way + "new") << unnamed << QByteArray() << "commit" << true;
            QTest::newRow(way + "replaces") << unnamed << QByteArray("old") << "commit" << true;
            QTest::newRow(way + "abandoned-new") << unnamed << QByteArray() << "abandon" << false;
            QTest::newRow(way + "abandoned-keeps-old") << unnamed << QByteArray("old") << "abandon" << false;
            QTest::newRow(way + "destroyed-keeps-old") << unnamed << QByteArray("old") << "destroy" << false;
            QTest::newRow(way + "failed-new") << unnamed << QByteArray() << "full" << false;
            QTest::newRow(way + "failed-keeps-old") << unnamed << QByteArray("old") << "full" << false;
        }
    }
    void write()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(QByteArray, existing);
        QFETCH(QString, end);
        QFETCH(bool, committed);
        const QString target = Path("photo.jpg");
        if (!existing.isEmpty())
            QVERIFY(WriteFile(target, existing));
        const QStringList before = Entries(m_work->path());
        // Larger than the stream's buffer, so that some of it reaches the file before commit().
        const QByteArray body(256 * 1024, 'n');
        bool commitResult = false;
        {
            PendingFile file(Local(target), preferUnnamed);
            QVERIFY(file.isOpen());
            QCOMPARE(file.isUnnamed(), preferUnnamed);
            {
                std::unique_ptr<FileSizeLimit> limit;
                if (end == QLatin1String("full"))
                    limit = std::make_unique<FileSizeLimit>(64 * 1024);
                const bool wrote =
                    file.write("head", 4)
                    && std::fwrite(body.constData(), 1, size_t(body.size()), file.stream()) == size_t(body.size());
                if (end == QLatin1String("commit") || end == QLatin1String("full"))
                    commitResult = file.commit();
                limit.reset();
                QVERIFY(wrote || end == QLatin1String("full"));
            }
            QCOMPARE(commitResult, committed);
            if (end == QLatin1String("abandon"))
                file.abandon();
            if (end == QLatin1String("destroy")) {
                // Until it goes, only the hidden-name way shows in the folder.
                const QStringList during = Entries(m_work->path());
                QCOMPARE(during.size(), before.size() + (preferUnnamed ? 0 : 1));
                if (!preferUnnamed)
                    QVERIFY(QRegularExpression("^\\.photo\\.jpg\\.[0-9a-f]{1,8}\\.part$")
                                .match(QStringList(during).filter(".part").value(0))
                                .hasMatch());
                QCOMPARE(ReadFile(target), existing);
            }
        }
        QCOMPARE(Entries(m_work->path()),
                 committed || !existing.isEmpty() ? QStringList({"photo.jpg"}) : QStringList());
        QCOMPARE(ReadFile(target), committed ? "head" + body : existing);
    }

    // A new file, and one that replaces another, get the rights of any new file of this process.
    void rights_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<bool>("replacing");
        for (const bool unnamed : {true, false}) {
            const QByteArray way = unnamed ? "unnamed-" : "hidden-name-";
            QTest::newRow(way + "new") << unnamed << false;
            QTest::newRow(way + "replacing") << unnamed << true;
        }
    }
    void rights()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(bool, replacing);
        QVERIFY(WriteFile(Path("reference"), "x"));
        if (replacing) {
            QVERIFY(WriteFile(Path("photo.jpg"), "old"));
            QVERIFY(::chmod(QFile::encodeName(Path("photo.jpg")).constData(), 0600) == 0);
            QVERIFY(Mode(Path("reference")) != 0600);
        }
        PendingFile file(Local(Path("photo.jpg")), preferUnnamed);
        QVERIFY(file.write("new", 3) && file.commit());
        QCOMPARE(Mode(Path("photo.jpg")), Mode(Path("reference")));
    }

    // A folder at the final path, or a missing folder: false and nothing left behind.
    void cannotWrite_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<QString>("target");
        for (const bool unnamed : {true, false}) {
            const QByteArray way = unnamed ? "unnamed-" : "hidden-name-";
            QTest::newRow(way + "folder-at-target") << unnamed << "taken";
            QTest::newRow(way + "missing-folder") << unnamed << "missing/photo.jpg";
        }
    }
    void cannotWrite()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(QString, target);
        QVERIFY(QDir(m_work->path()).mkdir("taken"));
        {
            PendingFile file(Local(Path(target)), preferUnnamed);
            QVERIFY(!(file.write("new", 3) && file.commit()));
        }
        QCOMPARE(Entries(m_work->path()), QStringList({"taken"}));
        QVERIFY(Entries(Path("taken")).isEmpty());
    }

    // A write that needs a hidden name first removes those that killed writes of the same
    // final path left, of this shape or of the library's earlier one; other names stay.
    void removesLeftovers_data()
    {
        QTest::addColumn<bool>("preferUnnamed");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("unnamed-replacing") << true << true;
        QTest::newRow("hidden-name-new") << false << false;
        QTest::newRow("hidden-name-replacing") << false << true;
    }
    void removesLeftovers()
    {
        QFETCH(bool, preferUnnamed);
        QFETCH(bool, replacing);
        const QStringList leftovers = {".photo.jpg.1a2b3c4d.part", ".photo.jpg.0.part",
                                       ".photo.jpg.25640.276ecfaafe7.0.part"};
        const QStringList others = {".photo.jpg.notours.part", ".photo.jpg.1a2b3c4d5.part", ".other.jpg.1a2b.part",
                                    "photo.jpg.1a2b.part",     ".photo.jpg.1a2b.part.jpg",  ".photo.jpg.1.2.part",
                                    ".photo.jpg.x1.2.3.part",  ".photo.jpg..part"};
        for (const QString &name : leftovers + others)
            QVERIFY(WriteFile(Path(name), "x"));
        if (replacing)
            QVERIFY(WriteFile(Path("photo.jpg"), "old"));
        PendingFile file(Local(Path("photo.jpg")), preferUnnamed);
        QVERIFY(file.write("new", 3) && file.commit());
        QStringList expected = others + QStringList({"photo.jpg"});
        expected.sort();
        QCOMPARE(Entries(m_work->path()), expected);
        QCOMPARE(ReadFile(Path("photo.jpg")), QByteArray("new"));
    }

    // A conversion through the library killed at several moments leaves only complete
    // outputs. The child converts one photo after another, so every kill lands before,
    // during or after one write; the test also sees that it caught the child writing. New
    // names never show under another; a replaced file can, for the two system calls
    // between its link and its rename, until the next conversion to it.
    void killedConversionLeavesOnlyCompleteFiles_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("jpeg") << "jpg" << false;
        QTest::newRow("png") << "png" << false;
        QTest::newRow("jpeg-replacing") << "jpg" << true;
        QTest::newRow("png-replacing") << "png" << true;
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
        // Eight moments over about one and a half conversions; then, until one caught the child
        // writing (decoding the photo takes most of each conversion), kills as soon as the
        // child is seen writing.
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
            if (run < 8) {
                QThread::msleep(static_cast<unsigned long>(delayMs));
            } else {
                QElapsedTimer waited;
                waited.start();
                while (!HoldsUnnamedFile(child.processId()) && waited.elapsed() < 2 * m_conversionMs + 1000)
                    QThread::usleep(200);
            }
            ::kill(pid_t(child.processId()), SIGSTOP);
            QVERIFY(WaitUntilStopped(child.processId()));
            if (HoldsUnnamedFile(child.processId()))
                ++caughtWriting;
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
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
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--convert-until-killed") == 0)
        return ConvertUntilKilled(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "replace") == 0,
                                  QString::fromLocal8Bit(argv[4]));
    TestPendingFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pendingfile.moc"
