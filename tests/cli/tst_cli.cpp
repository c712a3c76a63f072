/*
 * Tests the command-line converter in two ways. In process, ParseCommandLine, CollectPhotos,
 * PlanOutputs and ScaledToFitText are called directly with tables of arguments, and the parsed
 * request, the gathered photo list or the planned output names are checked. Out of process,
 * Convert starts the converter program in a work folder with its own HOME, then checks the exit
 * code, standard error and the files written. init gives each test function and each data row
 * fresh, empty work and home folders, and initTestCase must run heif_init before MakePhoto can
 * encode fixtures. Helpers build HEIC fixtures of known sizes, bury a file beyond PATH_MAX and
 * compare whole output trees byte by byte.
 */
#include "cli/CommandLine.h"
#include "cli/PhotoList.h"
#include "convert/OutputPlan.h"
#include "tests/convert/Fixtures.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/pdf/PdfReader.h"

#include <libheif/heif.h>

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Fixtures;

namespace {

// The default job count handed to ParseCommandLine. Rows that give no -j expect it back in
// request->jobs. Rows that end in a usage error put 0 in the jobs column, which is never read for
// them.
constexpr int kDefaultJobs = 3;

// The outcome of one run of the converter. Any run that did not end normally keeps exitCode at -1
// and empty streams, so a test comparing against 0, 1 or 2 fails rather than passing by accident.
struct Finished
{
    // -1 means the run timed out, crashed or was never started, for example when the "nobody"
    // account does not exist.
    int exitCode = -1;
    // Both streams are decoded with the local 8-bit codec, the same one QFile uses for paths, so
    // paths quoted in messages compare equal to Path().
    QString out;
    QString err;
};

// Writes a HEIC fixture of size wide and size + 16 high, so 64 gives 64 x 80 and 16 gives 16 x 32,
// the sizes the tests below check. shade goes into the first colour and 255 - shade into the
// second, so fixtures of one size but different shade differ in bytes. Parent folders are made
// first, so nested paths such as "in/locked/b.heic" need no separate mkpath.
bool MakePhoto(const QString &path, int shade, int size = 64)
{
    QDir().mkpath(QFileInfo(path).path());
    const uint8_t left[4] = {uint8_t(shade), 40, 200, 255};
    const uint8_t right[4] = {30, uint8_t(255 - shade), 90, 255};
    return WriteHeicFixture(QFile::encodeName(path).toStdString(), size, size + 16, left, right, false, 0, 0);
}

// Makes folder/<name>/<name>/... until its path is longer than the system allows, and
// moves the file to its bottom as photoName; false when that fails.
bool BuryBeyondPathMax(const QString &folder, const QString &file, const char *photoName)
{
    // Each level has a 250-character name, below the 255-byte limit on one name. Every mkdirat can
    // therefore succeed while the whole path keeps growing.
    const std::string level(250, 'd');
    // The walk goes down by directory descriptors, not by paths, because path-based calls fail
    // once the full path passes PATH_MAX. Only the descriptor of the newest level is kept open.
    int fd = ::open(QFile::encodeName(folder).constData(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    // length counts the characters the full path would have: the folder plus 251 for each level,
    // the name and its slash. With PATH_MAX 4096 and a 40-character folder, 16 levels reach 4056,
    // which is still within the limit, so a 17th is made. That gives 4307, past the limit, and the
    // loop ends.
    qsizetype length = folder.size();
    // The loop also stops when openat failed and fd is negative. That case is reported as false
    // just below.
    while (fd >= 0 && length <= PATH_MAX) {
        if (::mkdirat(fd, level.c_str(), 0755) != 0) {
            ::close(fd);
            return false;
        }
        // The new level is opened relative to its parent's descriptor before the parent is closed.
        // Closing first would leave nothing for the relative name to resolve against.
        const int next = ::openat(fd, level.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        length += qsizetype(level.size()) + 1;
    }
    // A failed openat on the last level leaves fd at -1, and nothing is moved.
    if (fd < 0)
        return false;
    // The source is resolved as an ordinary path through AT_FDCWD, and photoName relative to the
    // deepest descriptor. Neither string passed is long, even though the target's full path
    // exceeds PATH_MAX.
    const bool moved = ::renameat(AT_FDCWD, QFile::encodeName(file).constData(), fd, photoName) == 0;
    ::close(fd);
    return moved;
}

// QDir cannot remove what lies beyond the longest path; rm can.
void RemoveDeep(const QString &folder)
{
    // The exit status is ignored. This runs from a scope guard as best-effort cleanup, before the
    // temporary folder is removed.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), folder});
}

} // namespace

// Runs the converter as a child process in per-test temporary folders. Each replacement of work
// and home in init deletes the previous folders with their contents, as QTemporaryDir removes
// itself on destruction. Trees it cannot remove are cleared by the test that made them.
class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    // Handed to the child as HOME, with the runtime folder under it, so whatever the converter
    // might write as settings or locks lands here. leavesSettingsAndInstanceLockAlone checks that
    // nothing does.
    std::unique_ptr<QTemporaryDir> home;

    // Arguments given to Convert are relative to the same folder, because the child runs with work
    // as its working directory.
    QString Path(const QString &relative) const { return work->filePath(relative); }

    // unprivileged: run as the account "nobody" when the test runs as root, whom folder
    // rights do not stop; the work folder is then opened to all.
    Finished Convert(const QStringList &arguments, bool unprivileged = false) const
    {
        // The process lives on the stack: waitForFinished blocks, and the object is gone once the
        // result has been read.
        QProcess process;
        // Rights are dropped only when the test runs as root. An ordinary user is already stopped
        // by chmod 0, while root would read the locked folders anyway and the failures under test
        // would never happen.
        if (unprivileged && ::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            // Without that account the function returns a Finished with exitCode -1, so the
            // caller's exit-code check fails visibly.
            if (nobody == nullptr)
                return {};
            const uid_t uid = nobody->pw_uid;
            const gid_t gid = nobody->pw_gid;
            // Opens the two top folders to every account, so the child, running as nobody, can
            // create out/ and write under home. The chmod results are not checked.
            for (const QString &folder : {work->path(), home->path()})
                ::chmod(Local(folder).constData(), 0777);
            // The modifier runs in the child between fork and exec. The order matters: setgroups
            // and setgid need root's rights, which setuid gives up, so the user id goes last. If
            // any call fails the child exits with 121 before exec, so it never converts anything
            // with root's rights, and the test sees 121 instead of the expected code.
            process.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(121);
            });
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_RUNTIME_DIR point into the per-test home, so the user's real settings and
        // runtime folder are never touched by a test run.
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->filePath(QStringLiteral("runtime")));
        // With no display variables the child has no display to connect to, so the converter must
        // run without one.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        // Relative arguments such as "in/a.heic" and "-o out" resolve inside work, and messages
        // quote them as given, which is why rows can expect "in/gone.heic: ...".
        process.setWorkingDirectory(work->path());
        // The program path comes from the PIXVANE_CONVERT macro, a string literal set at build
        // time.
        process.start(QStringLiteral(PIXVANE_CONVERT), arguments);
        Finished finished;
        // A two-minute limit for each run. A timeout or an abnormal exit such as a crash returns
        // the -1 result without reading the streams.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return finished;
        finished.exitCode = process.exitCode();
        // Both streams are read only after the child has finished. QProcess buffers them
        // meanwhile, so large reports do not block the child.
        finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        finished.err = QString::fromLocal8Bit(process.readAllStandardError());
        return finished;
    }

    // Every file under a folder, relative, with its bytes.
    QMap<QString, QByteArray> Tree(const QString &folder) const
    {
        // The keys are paths relative to folder and the values are each file's bytes. Two trees
        // compare equal only when they hold the same names with identical contents, hidden files
        // included, and QMap's key order makes the comparison independent of directory listing
        // order.
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(folder).relativeFilePath(path), ReadFile(path));
        }
        return files;
    }

private slots:
    void initTestCase() { heif_init(nullptr); } // libheif's encoders are there only after this
    // Pairs with heif_init in initTestCase.
    void cleanupTestCase() { heif_deinit(); }

    // QTest calls init before each test function and before each data row. Every row therefore
    // gets empty folders, and fixtures written by one row cannot leak into the next.
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        // An invalid temporary folder would make every Path() meaningless, so the row stops here.
        QVERIFY(work->isValid() && home->isValid());
    }

    // The format column holds OutputFormat's integer values as these rows fix them: jpg 0, png 1,
    // one pdf 2, pdf per photo 3, webp 4, avif 5. The defaults are jpg, quality 90, EXIF kept, no
    // output folder, kDefaultJobs and not recursive. Rows whose outcome is an error fill the
    // remaining columns with placeholders that readsArguments never reads.
    void readsArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("outcome"); // convert, help, version or the usage error's start
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<QString>("outputDir");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("paths");

        const QStringList one{QStringLiteral("a.heic")};
        // The baseline that every other convert row differs from in one column.
        QTest::newRow("defaults") << one << "convert" << 0 << 90 << true << "" << kDefaultJobs << false << one;
        QTest::newRow("png") << QStringList{"-f", "png", "a.heic"} << "convert" << 1 << 90 << true << "" << kDefaultJobs
                             << false << one;
        QTest::newRow("one pdf, long form") << QStringList{"--format=pdf", "a.heic"} << "convert" << 2 << 90 << true
                                            << "" << kDefaultJobs << false << one;
        QTest::newRow("pdf per photo") << QStringList{"-f", "pdf-each", "a.heic"} << "convert" << 3 << 90 << true << ""
                                       << kDefaultJobs << false << one;
        QTest::newRow("webp") << QStringList{"-f", "webp", "a.heic"} << "convert" << 4 << 90 << true << ""
                              << kDefaultJobs << false << one;
        QTest::newRow("avif") << QStringList{"-f", "avif", "a.heic"} << "convert" << 5 << 90 << true << ""
                              << kDefaultJobs << false << one;
        // "jpg" named outright gives the same format, 0, as giving no format.
        QTest::newRow("jpg named") << QStringList{"-f", "jpg", "a.heic"} << "convert" << 0 << 90 << true << ""
                                   << kDefaultJobs << false << one;
        // When an option is repeated the last value wins: png then pdf ends as one pdf, 2.
        QTest::newRow("last format counts") << QStringList{"-f", "png", "-f", "pdf", "a.heic"} << "convert" << 2 << 90
                                            << true << "" << kDefaultJobs << false << one;
        QTest::newRow("unknown format") << QStringList{"-f", "gif", "a.heic"} << "unknown format 'gif'" << 0 << 0
                                        << true << "" << 0 << false << QStringList();
        // Format names are matched case-sensitively, so "JPG" is rejected with its own spelling
        // quoted.
        QTest::newRow("format in capitals") << QStringList{"-f", "JPG", "a.heic"} << "unknown format 'JPG'" << 0 << 0
                                            << true << "" << 0 << false << QStringList();
        QTest::newRow("quality 1") << QStringList{"-q", "1", "a.heic"} << "convert" << 0 << 1 << true << ""
                                   << kDefaultJobs << false << one;
        QTest::newRow("quality 100") << QStringList{"--quality", "100", "a.heic"} << "convert" << 0 << 100 << true << ""
                                     << kDefaultJobs << false << one;
        // Quality is accepted only as a whole number from 1 to 100. 0, 101, -5, 50.5 and a word
        // all get the same message start.
        QTest::newRow("quality 0") << QStringList{"-q", "0", "a.heic"} << "quality must be" << 0 << 0 << true << "" << 0
                                   << false << QStringList();
        QTest::newRow("quality 101") << QStringList{"-q", "101", "a.heic"} << "quality must be" << 0 << 0 << true << ""
                                     << 0 << false << QStringList();
        QTest::newRow("quality -5") << QStringList{"-q", "-5", "a.heic"} << "quality must be" << 0 << 0 << true << ""
                                    << 0 << false << QStringList();
        QTest::newRow("quality 50.5") << QStringList{"-q", "50.5", "a.heic"} << "quality must be" << 0 << 0 << true
                                      << "" << 0 << false << QStringList();
        QTest::newRow("quality word") << QStringList{"-q", "high", "a.heic"} << "quality must be" << 0 << 0 << true
                                      << "" << 0 << false << QStringList();
        // An option at the end with no value after it is a usage error naming the option as typed.
        QTest::newRow("quality without value") << QStringList{"a.heic", "-q"} << "Missing value after '-q'" << 0 << 0
                                               << true << "" << 0 << false << QStringList();
        QTest::newRow("no exif") << QStringList{"--no-exif", "a.heic"} << "convert" << 0 << 90 << false << ""
                                 << kDefaultJobs << false << one;
        // --exif and --no-exif toggle one setting, and the later one wins, as the next row
        // confirms in the other order.
        QTest::newRow("exif after no-exif") << QStringList{"--no-exif", "--exif", "a.heic"} << "convert" << 0 << 90
                                            << true << "" << kDefaultJobs << false << one;
        QTest::newRow("no-exif after exif") << QStringList{"--exif", "--no-exif", "a.heic"} << "convert" << 0 << 90
                                            << false << "" << kDefaultJobs << false << one;
        QTest::newRow("output folder") << QStringList{"-o", "out", "a.heic"} << "convert" << 0 << 90 << true << "out"
                                       << kDefaultJobs << false << one;
        // An empty -o value is rejected rather than read as the current folder.
        QTest::newRow("empty output folder") << QStringList{"-o", "", "a.heic"} << "the output folder name is empty"
                                             << 0 << 0 << true << "" << 0 << false << QStringList();
        QTest::newRow("jobs 2") << QStringList{"-j", "2", "a.heic"} << "convert" << 0 << 90 << true << "" << 2 << false
                                << one;
        // The short form also takes its value joined to the letter: -j4 gives 4 jobs.
        QTest::newRow("jobs compact") << QStringList{"-j4", "a.heic"} << "convert" << 0 << 90 << true << "" << 4
                                      << false << one;
        QTest::newRow("jobs 0") << QStringList{"-j", "0", "a.heic"} << "jobs must be" << 0 << 0 << true << "" << 0
                                << false << QStringList();
        QTest::newRow("jobs word") << QStringList{"--jobs", "all", "a.heic"} << "jobs must be" << 0 << 0 << true << ""
                                   << 0 << false << QStringList();
        QTest::newRow("recursive") << QStringList{"-r", "photos"} << "convert" << 0 << 90 << true << "" << kDefaultJobs
                                   << true << QStringList{"photos"};
        QTest::newRow("several paths in order")
            << QStringList{"b.heic", "photos", "a.heic"} << "convert" << 0 << 90 << true << "" << kDefaultJobs << false
            << QStringList{"b.heic", "photos", "a.heic"};
        // After "--" an argument beginning with a dash is a path, not an option.
        QTest::newRow("dash name after --") << QStringList{"--", "-x.heic"} << "convert" << 0 << 90 << true << ""
                                            << kDefaultJobs << false << QStringList{"-x.heic"};
        // Options without any path are an error, as is an empty argument list.
        QTest::newRow("no path") << QStringList{"-f", "png"} << "no photo or folder given" << 0 << 0 << true << "" << 0
                                 << false << QStringList();
        QTest::newRow("nothing at all") << QStringList() << "no photo or folder given" << 0 << 0 << true << "" << 0
                                        << false << QStringList();
        QTest::newRow("unknown option") << QStringList{"--fast", "a.heic"} << "Unknown option 'fast'" << 0 << 0 << true
                                        << "" << 0 << false << QStringList();
        QTest::newRow("help") << QStringList{"--help"} << "help" << 0 << 0 << true << "" << 0 << false << QStringList();
        // Help wins over any other options, even valid ones such as -q 7.
        QTest::newRow("help beside other options")
            << QStringList{"-q", "7", "-h"} << "help" << 0 << 0 << true << "" << 0 << false << QStringList();
        QTest::newRow("version") << QStringList{"--version"} << "version" << 0 << 0 << true << "" << 0 << false
                                 << QStringList();
    }

    // outcome picks the check. "help" and "version" expect those variant alternatives. Any other
    // value except "convert" is the start of a UsageError message. "convert" compares every field
    // of the ConvertRequest with its column.
    void readsArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, outcome);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        if (outcome == QLatin1String("help")) {
            QVERIFY(std::holds_alternative<ShowHelp>(parsed));
            return;
        }
        if (outcome == QLatin1String("version")) {
            QVERIFY(std::holds_alternative<ShowVersion>(parsed));
            return;
        }
        if (outcome != QLatin1String("convert")) {
            const auto *error = std::get_if<UsageError>(&parsed);
            QVERIFY(error);
            QVERIFY2(error->message.startsWith(outcome), qPrintable(error->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        // On failure the message shows the usage error the parser gave, if any. QVERIFY2 returns
        // before request is dereferenced when it is null.
        QVERIFY2(request, std::holds_alternative<UsageError>(parsed) ? qPrintable(std::get<UsageError>(parsed).message)
                                                                     : "not a conversion");
        QTEST(int(request->format), "format");
        QTEST(request->quality, "quality");
        QTEST(request->keepExif, "exif");
        QTEST(request->outputDir, "outputDir");
        QTEST(request->jobs, "jobs");
        QTEST(request->recursive, "recursive");
        QTEST(request->paths, "paths");
    }

    // 0 in maxSide means no limit was given. Only positive whole numbers that fit an int are
    // taken: 99999999999 exceeds 2147483647 and is rejected like 0, -5, 1024.5 and a word.
    void readsMaxSize_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("maxSide"); // -1: a usage error
        QTest::newRow("none given") << QStringList{"a.heic"} << 0;
        QTest::newRow("2048") << QStringList{"--max-size", "2048", "a.heic"} << 2048;
        QTest::newRow("with equals sign") << QStringList{"--max-size=1280", "a.heic"} << 1280;
        QTest::newRow("one pixel") << QStringList{"--max-size", "1", "a.heic"} << 1;
        QTest::newRow("last counts") << QStringList{"--max-size", "4096", "--max-size", "1024", "a.heic"} << 1024;
        QTest::newRow("zero") << QStringList{"--max-size", "0", "a.heic"} << -1;
        QTest::newRow("negative") << QStringList{"--max-size", "-5", "a.heic"} << -1;
        QTest::newRow("fraction") << QStringList{"--max-size", "1024.5", "a.heic"} << -1;
        QTest::newRow("word") << QStringList{"--max-size", "big", "a.heic"} << -1;
        QTest::newRow("beyond an int") << QStringList{"--max-size", "99999999999", "a.heic"} << -1;
    }

    void readsMaxSize()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, maxSide);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        // Negative maxSide marks the error rows, and only the message start is compared.
        if (maxSide < 0) {
            const auto *error = std::get_if<UsageError>(&parsed);
            QVERIFY(error);
            QVERIFY2(error->message.startsWith(QLatin1String("the size must be")), qPrintable(error->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request);
        QCOMPARE(request->maxSide, maxSide);
    }

    // Suffix K multiplies by 1024 and M by 1024 * 1024, with the lower-case k taken as well. So
    // 500K is 500 * 1024 = 512000 and 2M is 2097152. 0 means no limit, the same as giving none.
    // 5000M is 5242880000, above 2^32, which is why the column is qint64. 99999999999999M times
    // 1048576 is about 1.05e20, past the largest qint64 of about 9.22e18, so it is rejected.
    // Fractions, other units such as G or MB, and a bare unit are errors.
    void readsMaxBytes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<qint64>("maxBytes"); // -1: a usage error
        QTest::newRow("none given") << QStringList{"a.heic"} << qint64(0);
        QTest::newRow("bytes") << QStringList{"--max-bytes", "250000", "a.heic"} << qint64(250000);
        QTest::newRow("K is 1024") << QStringList{"--max-bytes", "500K", "a.heic"} << qint64(512000);
        QTest::newRow("small k") << QStringList{"--max-bytes=500k", "a.heic"} << qint64(512000);
        QTest::newRow("M is 1024 K") << QStringList{"--max-bytes", "2M", "a.heic"} << qint64(2097152);
        QTest::newRow("zero is no limit") << QStringList{"--max-bytes", "0", "a.heic"} << qint64(0);
        QTest::newRow("last counts") << QStringList{"--max-bytes", "1M", "--max-bytes", "300K", "a.heic"}
                                     << qint64(307200);
        QTest::newRow("beyond 32 bits") << QStringList{"--max-bytes", "5000M", "a.heic"} << qint64(5242880000);
        QTest::newRow("negative") << QStringList{"--max-bytes", "-1K", "a.heic"} << qint64(-1);
        QTest::newRow("fraction") << QStringList{"--max-bytes", "1.5M", "a.heic"} << qint64(-1);
        QTest::newRow("other unit") << QStringList{"--max-bytes", "1G", "a.heic"} << qint64(-1);
        QTest::newRow("unit alone") << QStringList{"--max-bytes", "M", "a.heic"} << qint64(-1);
        QTest::newRow("MB is not taken") << QStringList{"--max-bytes", "1MB", "a.heic"} << qint64(-1);
        QTest::newRow("beyond any file") << QStringList{"--max-bytes", "99999999999999M", "a.heic"} << qint64(-1);
    }

    void readsMaxBytes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(qint64, maxBytes);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        // -1 marks the error rows. Valid values are never negative.
        if (maxBytes < 0) {
            const auto *error = std::get_if<UsageError>(&parsed);
            QVERIFY(error);
            QVERIFY2(error->message.startsWith(QLatin1String("the largest file size must be")),
                     qPrintable(error->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request);
        QCOMPARE(request->maxBytes, maxBytes);
    }

    // The limit as a photo's line names it, in the units --max-bytes takes.
    void limitOnThePhotosLine_data()
    {
        // A limit that is a whole number of MB or KB is named in that unit: 1048576 gives "1 MB"
        // and 512000 gives "500 KB". 1572864, 1.5 * 1048576, gives "1.5 MB". 300000 is no whole
        // multiple of 1024 (about 292.97 K), so it stays in bytes.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("500K") << qint64(512000) << "scaled to 40 x 30 to fit 500 KB";
        QTest::newRow("1M") << qint64(1048576) << "scaled to 40 x 30 to fit 1 MB";
        QTest::newRow("5M") << qint64(5242880) << "scaled to 40 x 30 to fit 5 MB";
        QTest::newRow("1.5M") << qint64(1572864) << "scaled to 40 x 30 to fit 1.5 MB";
        QTest::newRow("bytes") << qint64(300000) << "scaled to 40 x 30 to fit 300000 bytes";
    }
    void limitOnThePhotosLine()
    {
        QFETCH(qint64, bytes);
        // Only the scaled size is set, 40 x 30, and the expected lines quote it.
        PhotoOutcome scaled;
        scaled.scaledWidth = 40;
        scaled.scaledHeight = 30;
        QTEST(ScaledToFitText(scaled, bytes), "line");
        // A PhotoOutcome with no scaled size gives an empty line whatever the limit, so photos
        // that were not scaled print nothing extra.
        QVERIFY(ScaledToFitText(PhotoOutcome{}, bytes).isEmpty());
    }

    // --no-location is independent of --no-exif: removeLocation is set either way, and its
    // position among the arguments does not matter.
    void readsLocationChoice_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("removeLocation");
        QTest::addColumn<bool>("exif");
        QTest::newRow("kept by default") << QStringList{"a.heic"} << false << true;
        QTest::newRow("--no-location") << QStringList{"--no-location", "a.heic"} << true << true;
        QTest::newRow("after the path") << QStringList{"a.heic", "--no-location"} << true << true;
        QTest::newRow("with --no-exif") << QStringList{"--no-exif", "--no-location", "a.heic"} << true << false;
    }

    void readsLocationChoice()
    {
        QFETCH(QStringList, arguments);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request);
        QTEST(request->removeLocation, "removeLocation");
        QTEST(request->keepExif, "exif");
    }

    // Colours are left as in the photo unless --srgb is given anywhere among the arguments, alone
    // or beside other options.
    void readsColourChoice_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("toSrgb");
        QTest::newRow("as in the photo by default") << QStringList{"a.heic"} << false;
        QTest::newRow("--srgb") << QStringList{"--srgb", "a.heic"} << true;
        QTest::newRow("after the path") << QStringList{"a.heic", "--srgb"} << true;
        QTest::newRow("with other choices") << QStringList{"-f", "png", "--no-location", "--srgb", "a.heic"} << true;
    }

    void readsColourChoice()
    {
        QFETCH(QStringList, arguments);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request);
        QTEST(request->toSrgb, "toSrgb");
    }

    // Page sizes are the lower-case names a4, letter and photo, with photo the default and the
    // last one given winning. Capitals and unknown sizes such as a3 are rejected. A PDF name is
    // kept exactly as given, blanks included, but a name of only blanks or only dots is rejected.
    void readsPdfChoices_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // the usage error's start, or empty
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("pdfName");
        // An empty pdfName means none was given. The rule for naming the one PDF then applies, the
        // first photo's name, as namesOutputs shows.
        QTest::newRow("defaults") << QStringList{"a.heic"} << "" << int(PageSize::Photo) << "";
        QTest::newRow("a4") << QStringList{"--page-size", "a4", "a.heic"} << "" << int(PageSize::A4) << "";
        QTest::newRow("letter") << QStringList{"--page-size=letter", "a.heic"} << "" << int(PageSize::Letter) << "";
        QTest::newRow("photo") << QStringList{"--page-size", "photo", "a.heic"} << "" << int(PageSize::Photo) << "";
        QTest::newRow("last counts") << QStringList{"--page-size", "a4", "--page-size", "letter", "a.heic"} << ""
                                     << int(PageSize::Letter) << "";
        QTest::newRow("capitals") << QStringList{"--page-size", "A4", "a.heic"} << "unknown page size 'A4'" << 0 << "";
        QTest::newRow("a3") << QStringList{"--page-size", "a3", "a.heic"} << "unknown page size 'a3'" << 0 << "";
        QTest::newRow("named") << QStringList{"-f", "pdf", "--pdf-name", "Trip 2024", "a.heic"} << ""
                               << int(PageSize::Photo) << "Trip 2024";
        QTest::newRow("name of blanks") << QStringList{"--pdf-name", "  ", "a.heic"} << "the PDF name '  ' gives no"
                                        << 0 << "";
        QTest::newRow("name of dots") << QStringList{"--pdf-name", "..", "a.heic"} << "the PDF name '..' gives no" << 0
                                      << "";
    }

    void readsPdfChoices()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        if (!error.isEmpty()) {
            const auto *usage = std::get_if<UsageError>(&parsed);
            QVERIFY(usage);
            QVERIFY2(usage->message.startsWith(error), qPrintable(usage->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY(request);
        QTEST(int(request->pageSize), "pageSize");
        QTEST(request->pdfName, "pdfName");
    }

    // A preset's values first, then every option given wins, wherever it stands.
    void readsPreset_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // the usage error's start, or empty
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<bool>("removeLocation");
        QTest::addColumn<bool>("srgb");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("pageSize");
        const qint64 twoMb = 2 * 1024 * 1024;
        const int jpeg = int(OutputFormat::Jpeg);
        const int photo = int(PageSize::Photo);
        // The columns read in order as format, quality, EXIF kept, location removed, sRGB, max
        // side, max bytes and page size. The "none" row is the plain defaults.
        QTest::newRow("none") << QStringList{"a.heic"} << "" << jpeg << 90 << true << false << false << 0 << qint64(0)
                              << photo;
        // share is jpg at 85 with the location removed, sRGB, at most 2048 pixels a side and at
        // most 2 MiB. best is jpg at 95, lossless is png, smallest is avif at 60 and print is one
        // PDF on A4.
        QTest::newRow("share") << QStringList{"--preset", "share", "a.heic"} << "" << jpeg << 85 << true << true << true
                               << 2048 << twoMb << photo;
        QTest::newRow("best") << QStringList{"--preset=best", "a.heic"} << "" << jpeg << 95 << true << false << false
                              << 0 << qint64(0) << photo;
        QTest::newRow("lossless") << QStringList{"--preset", "lossless", "a.heic"} << "" << int(OutputFormat::Png) << 90
                                  << true << false << false << 0 << qint64(0) << photo;
        QTest::newRow("smallest") << QStringList{"--preset", "smallest", "a.heic"} << "" << int(OutputFormat::Avif)
                                  << 60 << true << false << false << 0 << qint64(0) << photo;
        QTest::newRow("print") << QStringList{"--preset", "print", "a.heic"} << "" << int(OutputFormat::OnePdf) << 90
                               << true << false << false << 0 << qint64(0) << int(PageSize::A4);
        // -q 70 stands before the preset yet still beats the preset's 85, which shows that options
        // override the preset whatever their order.
        QTest::newRow("quality given before") << QStringList{"-q", "70", "--preset", "share", "a.heic"} << "" << jpeg
                                              << 70 << true << true << true << 2048 << twoMb << photo;
        QTest::newRow("size and bytes given after")
            << QStringList{"--preset", "share", "--max-size", "1024", "--max-bytes", "500K", "a.heic"} << "" << jpeg
            << 85 << true << true << true << 1024 << qint64(500 * 1024) << photo;
        QTest::newRow("format given") << QStringList{"--preset", "share", "-f", "webp", "a.heic"} << ""
                                      << int(OutputFormat::Webp) << 85 << true << true << true << 2048 << twoMb
                                      << photo;
        // --no-exif before --preset best keeps EXIF off, although the preset's own value would
        // keep it.
        QTest::newRow("no exif given") << QStringList{"--no-exif", "--preset", "best", "a.heic"} << "" << jpeg << 95
                                       << false << false << false << 0 << qint64(0) << photo;
        QTest::newRow("letter paper given")
            << QStringList{"--preset", "print", "--page-size", "letter", "a.heic"} << "" << int(OutputFormat::OnePdf)
            << 90 << true << false << false << 0 << qint64(0) << int(PageSize::Letter);
        QTest::newRow("location and colours given")
            << QStringList{"--preset", "best", "--no-location", "--srgb", "a.heic"} << "" << jpeg << 95 << true << true
            << true << 0 << qint64(0) << photo;
        // The later preset replaces the earlier one whole: print then best leaves best's jpg with
        // the photo page size, no A4 from print.
        QTest::newRow("last preset counts") << QStringList{"--preset", "print", "--preset", "best", "a.heic"} << ""
                                            << jpeg << 95 << true << false << false << 0 << qint64(0) << photo;
        // "custom" is not a preset name, and preset names are case-sensitive, like formats.
        QTest::newRow("custom is no preset") << QStringList{"--preset", "custom", "a.heic"} << "unknown preset 'custom'"
                                             << 0 << 0 << true << false << false << 0 << qint64(0) << 0;
        QTest::newRow("capitals") << QStringList{"--preset", "Share", "a.heic"} << "unknown preset 'Share'" << 0 << 0
                                  << true << false << false << 0 << qint64(0) << 0;
        QTest::newRow("without value") << QStringList{"a.heic", "--preset"} << "Missing value after '--preset'" << 0
                                       << 0 << true << false << false << 0 << qint64(0) << 0;
    }

    // Error rows match only the message start. Other rows compare every setting a preset can
    // touch.
    void readsPreset()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const ParsedCommandLine parsed = ParseCommandLine(arguments, kDefaultJobs);
        if (!error.isEmpty()) {
            const auto *usage = std::get_if<UsageError>(&parsed);
            QVERIFY(usage);
            QVERIFY2(usage->message.startsWith(error), qPrintable(usage->message));
            return;
        }
        const auto *request = std::get_if<ConvertRequest>(&parsed);
        QVERIFY2(request, std::holds_alternative<UsageError>(parsed) ? qPrintable(std::get<UsageError>(parsed).message)
                                                                     : "not a conversion");
        QTEST(int(request->format), "format");
        QTEST(request->quality, "quality");
        QTEST(request->keepExif, "exif");
        QTEST(request->removeLocation, "removeLocation");
        QTEST(request->toSrgb, "srgb");
        QTEST(request->maxSide, "maxSide");
        QTEST(request->maxBytes, "maxBytes");
        QTEST(int(request->pageSize), "pageSize");
    }

    // The one PDF under the name given, its pages of Letter paper, each with its photo.
    void namedOnePdfOnLetterPaper()
    {
        // a.heic is 64 x 80 and b.heic 16 x 32: two photos of different shapes on pages of one
        // size.
        QVERIFY(MakePhoto(Path("in/a.heic"), 60, 64)); // 64 x 80
        QVERIFY(MakePhoto(Path("in/b.heic"), 90, 16)); // 16 x 32
        // The slash in "Our/Album" cannot be part of a file name. The expected file is
        // Our_Album.pdf, in out/, not in a folder "Our".
        const Finished run =
            Convert({"-f", "pdf", "--page-size", "letter", "--pdf-name", "Our/Album", "-o", "out", "in"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Entries(Path("out")), QStringList{"Our_Album.pdf"});
        const QList<QSizeF> pages = PdfReader::PageSizes(Path("out/Our_Album.pdf"));
        // 612 x 792 points is US Letter, 8.5 x 11 inches at 72 points an inch. Both pages have it
        // whatever the photo's shape.
        QCOMPARE(pages, (QList<QSizeF>{QSizeF(612, 792), QSizeF(612, 792)}));
        QCOMPARE(PdfReader::Images(Path("out/Our_Album.pdf")).size(), 2);
    }

    // A photo above the limit comes out scaled, one within it at its own size.
    void maxSizeScalesLargerPhotosOnly()
    {
        QVERIFY(MakePhoto(Path("in/large.heic"), 60, 64)); // 64 x 80
        QVERIFY(MakePhoto(Path("in/small.heic"), 90, 16)); // 16 x 32
        // --max-size limits the longer side. 64 x 80 is scaled by 40 / 80 = 0.5 to 32 x 40. 16 x
        // 32 already fits and keeps its own size rather than being enlarged.
        const Finished run = Convert({"--max-size", "40", "-o", "out", "in"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QImage(Path("out/large.jpg")).size(), QSize(32, 40));
        QCOMPARE(QImage(Path("out/small.jpg")).size(), QSize(16, 32));
    }

    void gathersPhotos_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected"); // relative to the work folder
        QTest::addColumn<QString>("error"); // start of the error, after the path

        // Accepted names end in heic, heif, hif or avif in any letter case. Folders list their
        // photos in name order with letter case ignored, so A.HEIC comes before b.heic. d.jpg and
        // notes are skipped.
        QTest::newRow("folder: any letter case, name order")
            << QStringList{"photos"} << false << QStringList{"photos/A.HEIC", "photos/b.heic", "photos/c.Heic",
                                                             "photos/e.heif", "photos/i.HIF",  "photos/j.avif"}
            << "";
        QTest::newRow("folder with sub-folders") << QStringList{"photos"} << true
                                                 << QStringList{"photos/A.HEIC",
                                                                "photos/b.heic",
                                                                "photos/c.Heic",
                                                                "photos/e.heif",
                                                                "photos/i.HIF",
                                                                "photos/j.avif",
                                                                "photos/sub/deeper/g.HEIC",
                                                                "photos/sub/f.heic"}
                                                 << "";
        // Each photo is listed once, at its first mention. c.Heic, given first, is not repeated
        // when the folder expands, and b.heic, given after the folder, keeps its place from the
        // folder instead of moving to the end.
        QTest::newRow("files in the given order, each once")
            << QStringList{"photos/c.Heic", "photos", "photos/b.heic"} << false
            << QStringList{"photos/c.Heic", "photos/A.HEIC", "photos/b.heic",
                           "photos/e.heif", "photos/i.HIF",  "photos/j.avif"}
            << "";
        // Numbers compare by value, so IMG_2 comes before IMG_10, and the case of "img_3.HEIC"
        // does not move it.
        QTest::newRow("folder: numbers by their value, letter case ignored")
            << QStringList{"phone"} << false
            << QStringList{"phone/IMG_1.heic", "phone/IMG_2.heic", "phone/img_3.HEIC", "phone/IMG_10.heic"} << "";
        QTest::newRow("a sub-folder by name")
            << QStringList{"photos/sub"} << false << QStringList{"photos/sub/f.heic"} << "";
        QTest::newRow("missing file") << QStringList{"photos/b.heic", "photos/gone.heic"} << false << QStringList()
                                      << "photos/gone.heic: no such file or folder";
        // 300 + 1 + 4100 + 5 = 4406 characters, above a PATH_MAX of 4096, and the last name alone
        // is far over the per-name limit. The error quotes the whole path.
        const QString tooLong = QString(300, QLatin1Char('d')) + QStringLiteral("/") + QString(4100, QLatin1Char('p'))
                                + QStringLiteral(".heic");
        QTest::newRow("path longer than the system allows") << QStringList{tooLong} << false << QStringList()
                                                            << tooLong + ": the path is longer than this system allows";
        QTest::newRow("not a HEIC name") << QStringList{"photos/d.jpg"} << false << QStringList()
                                         << "photos/d.jpg: not a HEIF photo";
        QTest::newRow("a heif by name") << QStringList{"photos/e.heif"} << false << QStringList{"photos/e.heif"} << "";
        // Only the final extension counts: "z.heic.jpg" is a jpg name.
        QTest::newRow("not a photo, though it ends like one")
            << QStringList{"photos/z.heic.jpg"} << false << QStringList() << "photos/z.heic.jpg: not a HEIF photo";
        // "empty" holds only notes.txt, so it has files but no photos.
        QTest::newRow("folder without photos")
            << QStringList{"empty"} << false << QStringList() << "empty: no HEIF photos in this folder";
        // Without recursion, photos in sub-folders do not count, so "nested" is reported as having
        // none.
        QTest::newRow("photos only in sub-folders")
            << QStringList{"nested"} << false << QStringList() << "nested: no HEIF photos in this folder";
        QTest::newRow("photos only in sub-folders, recursive")
            << QStringList{"nested"} << true << QStringList{"nested/inner/h.heic"} << "";
    }

    // Every fixture holds the single byte "x". CollectPhotos goes by name and folder structure,
    // and the expected lists accept these files, so content is not read at this stage.
    void gathersPhotos()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        for (const char *name :
             {"photos/b.heic", "photos/A.HEIC", "photos/c.Heic", "photos/d.jpg", "photos/e.heif", "photos/z.heic.jpg",
              "photos/i.HIF", "photos/j.avif", "photos/sub/f.heic", "photos/sub/deeper/g.HEIC", "nested/inner/h.heic",
              "phone/IMG_10.heic", "phone/IMG_2.heic", "phone/img_3.HEIC", "phone/IMG_1.heic"}) {
            QDir().mkpath(QFileInfo(Path(QLatin1String(name))).path());
            QVERIFY(WriteFile(Path(QLatin1String(name)), "x"));
        }
        QVERIFY(QDir().mkpath(Path("empty")));
        QVERIFY(WriteFile(Path("empty/notes.txt"), "x"));

        const QString previous = QDir::currentPath();
        // The arguments are relative, so the current folder is switched to work for the call. It
        // is restored straight after, before any check can return early, so the process never
        // stays inside a folder that init is about to delete.
        QDir::setCurrent(work->path());
        const PhotoList list = CollectPhotos(arguments, recursive);
        QDir::setCurrent(previous);

        if (!error.isEmpty()) {
            QVERIFY2(list.error.startsWith(error), qPrintable(list.error));
            return;
        }
        QCOMPARE(list.error, QString());
        QStringList relative;
        for (const QByteArray &photo : list.photos) {
            // Every gathered path is absolute, whatever form it was given in. It is turned back
            // into a relative path only for comparison.
            QVERIFY(QFileInfo(QFile::decodeName(photo)).isAbsolute());
            relative << QDir(work->path()).relativeFilePath(QFile::decodeName(photo));
        }
        QCOMPARE(relative, expected);
    }

    // Every name the user has is a photo: a hard link, a link to a file and a copy each
    // come once. A link to a folder inside the tree (one leading back up among them) is left
    // out and listed, its photos being reached under their own names; one leading out of
    // the tree is walked, once.
    void gathersEveryName_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected"); // relative to the work folder
        QTest::addColumn<QStringList>("leftOut");

        const QStringList names = {"album/a.heic", "album/b.heic", "album/c.heic", "album/d.heic"};
        // b is a hard link to a, c a symbolic link to it and d a copy. All four are names the user
        // has, so all four are photos, with none merged as duplicates.
        QTest::newRow("hard link, link, copy") << QStringList{"album"} << false << names << QStringList();
        QTest::newRow("each named") << QStringList{"album/d.heic", "album/c.heic", "album/b.heic", "album/a.heic"}
                                    << false
                                    << QStringList{"album/d.heic", "album/c.heic", "album/b.heic", "album/a.heic"}
                                    << QStringList();
        // "./album/b.heic" and "album/b.heic" are one name in two spellings, so b appears once, at
        // its place from the folder, which came earlier.
        QTest::newRow("a name and its folder")
            << QStringList{"album/c.heic", "album", "./album/b.heic"} << false
            << QStringList{"album/c.heic", "album/a.heic", "album/b.heic", "album/d.heic"} << QStringList();
        // album-link is a link to album, so the second spelling of the folder adds nothing.
        QTest::newRow("a folder by two spellings")
            << QStringList{"album", "album-link"} << false << names << QStringList();
        // sub/up leads back to album and again leads to sub, both inside the tree, so both are
        // left out and listed. out-a and out-b both lead to elsewhere, outside the tree. The
        // first, out-a, is walked, giving f.heic under its name, and out-b, reaching the same
        // folder again, is left out.
        QTest::newRow("folder links, recursive")
            << QStringList{"album"} << true << QStringList{"album/a.heic", "album/b.heic",       "album/c.heic",
                                                           "album/d.heic", "album/out-a/f.heic", "album/sub/e.heic"}
            << QStringList{"album/again", "album/out-b", "album/sub/up"};
    }
    void gathersEveryName()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, leftOut);
        QVERIFY(MakePhoto(Path("album/a.heic"), 10));
        // ::link makes a hard link, b with the same file as a, while QFile::link makes symbolic
        // links. c's target is relative, "a.heic", resolved inside album.
        QVERIFY(::link(Local(Path("album/a.heic")).constData(), Local(Path("album/b.heic")).constData()) == 0);
        QVERIFY(QFile::link("a.heic", Path("album/c.heic")));
        QVERIFY(QFile::copy(Path("album/a.heic"), Path("album/d.heic")));
        QVERIFY(MakePhoto(Path("album/sub/e.heic"), 50));
        QVERIFY(QFile::link("..", Path("album/sub/up")));
        QVERIFY(QFile::link("sub", Path("album/again")));
        QVERIFY(MakePhoto(Path("elsewhere/f.heic"), 90));
        QVERIFY(QFile::link("../elsewhere", Path("album/out-a")));
        QVERIFY(QFile::link("../elsewhere", Path("album/out-b")));
        QVERIFY(QFile::link("album", Path("album-link")));

        const QString previous = QDir::currentPath();
        QDir::setCurrent(work->path());
        const PhotoList list = CollectPhotos(arguments, recursive);
        QDir::setCurrent(previous);

        QCOMPARE(list.error, QString());
        // Nothing in these trees is unreadable, so every case is judged only on photos and
        // leftOut.
        QVERIFY(list.unreadable.isEmpty());
        const auto relative = [this](const QList<QByteArray> &paths) {
            QStringList names;
            for (const QByteArray &path : paths)
                names << QDir(work->path()).relativeFilePath(QFile::decodeName(path));
            return names;
        };
        QCOMPARE(relative(list.photos), expected);
        QCOMPARE(relative(list.leftOut), leftOut);
    }

    // PlanOutputs gets five inputs in one order: /p/one/IMG_1.HEIC, /p/two/holiday.2023.heic,
    // /p/two/IMG_1.heic, /p/one/scan with no extension, and /p/one/IMG_1.heic. Beside the photos,
    // names clash only within one folder: the two IMG_1 in /p/one give IMG_1.jpg and then "IMG_1
    // (2).jpg". Into /out all three IMG_1 clash and are numbered (2) and (3) in input order. Only
    // the last extension is replaced, so holiday.2023 keeps its inner dot, and a name without an
    // extension gains one.
    void namesOutputs_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("outputDir");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("jpg beside") << 0 << ""
                                    << QStringList{"/p/one/IMG_1.jpg", "/p/two/holiday.2023.jpg", "/p/two/IMG_1.jpg",
                                                   "/p/one/scan.jpg", "/p/one/IMG_1 (2).jpg"};
        QTest::newRow("jpg in folder") << 0 << "/out"
                                       << QStringList{"/out/IMG_1.jpg", "/out/holiday.2023.jpg", "/out/IMG_1 (2).jpg",
                                                      "/out/scan.jpg", "/out/IMG_1 (3).jpg"};
        // A trailing slash on the output folder changes nothing: no double slash appears in the
        // names.
        QTest::newRow("jpg in folder with slash")
            << 0 << "/out/"
            << QStringList{"/out/IMG_1.jpg", "/out/holiday.2023.jpg", "/out/IMG_1 (2).jpg", "/out/scan.jpg",
                           "/out/IMG_1 (3).jpg"};
        QTest::newRow("png beside") << 1 << ""
                                    << QStringList{"/p/one/IMG_1.png", "/p/two/holiday.2023.png", "/p/two/IMG_1.png",
                                                   "/p/one/scan.png", "/p/one/IMG_1 (2).png"};
        // One PDF maps every photo to the same file, named after the first photo, so the list is
        // that one name five times.
        QTest::newRow("one pdf beside the first") << 2 << "" << QStringList(5, "/p/one/IMG_1.pdf");
        QTest::newRow("one pdf in folder") << 2 << "/out" << QStringList(5, "/out/IMG_1.pdf");
        QTest::newRow("pdf per photo beside")
            << 3 << ""
            << QStringList{"/p/one/IMG_1.pdf", "/p/two/holiday.2023.pdf", "/p/two/IMG_1.pdf", "/p/one/scan.pdf",
                           "/p/one/IMG_1 (2).pdf"};
        QTest::newRow("pdf per photo in folder")
            << 3 << "/out"
            << QStringList{"/out/IMG_1.pdf", "/out/holiday.2023.pdf", "/out/IMG_1 (2).pdf", "/out/scan.pdf",
                           "/out/IMG_1 (3).pdf"};
    }

    void namesOutputs()
    {
        QFETCH(int, format);
        QFETCH(QString, outputDir);
        QFETCH(QStringList, expected);
        ConvertSettings settings;
        settings.format = OutputFormat(format);
        // Only format and outputDir differ from a default ConvertSettings. An empty outputDir
        // means outputs are written beside the photos.
        settings.outputDir = outputDir.toUtf8();
        const QList<QByteArray> outputs = PlanOutputs(
            {"/p/one/IMG_1.HEIC", "/p/two/holiday.2023.heic", "/p/two/IMG_1.heic", "/p/one/scan", "/p/one/IMG_1.heic"},
            settings);
        QStringList names;
        for (const QByteArray &output : outputs)
            names << QString::fromUtf8(output);
        QCOMPARE(names, expected);
    }

    // A folder reached by a link as well as by its own name gives out each name once.
    void namesOutputsOncePerFolderWhateverItsSpelling()
    {
        QVERIFY(QDir().mkpath(Path("real")));
        // link is a symbolic link to real by absolute path. The two inputs name one folder in two
        // spellings.
        QVERIFY(QFile::link(Path("real"), Path("link")));
        const QList<QByteArray> outputs =
            PlanOutputs({Local(Path("real/IMG_1.heic")), Local(Path("link/IMG_1.HEIC"))}, ConvertSettings());
        // The second photo's output goes into real, the folder as it truly is, and is numbered (2)
        // because IMG_1.jpg is taken there. Two spellings of one folder do not give two files of
        // one name.
        QCOMPARE(outputs, (QList<QByteArray>{Local(Path("real/IMG_1.jpg")), Local(Path("real/IMG_1 (2).jpg"))}));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outputFiles"); // what out/ holds afterwards; "-" for no out/
        QTest::addColumn<QString>("message"); // on standard error, or standard output for 0 without photos

        // Exit codes: 0 when every photo converts; 1 when a photo fails during conversion, the
        // others still being written; 2 for bad input found before any conversion, in which case
        // out/ is never created.
        QTest::newRow("all converted") << QStringList{"-o", "out", "in/a.heic", "in/b.heic"} << 0
                                       << QStringList{"a.jpg", "b.jpg"} << "2 converted, 0 failed";
        QTest::newRow("one fails") << QStringList{"-o", "out", "in/a.heic", "in/broken.heic", "in/b.heic"} << 1
                                   << QStringList{"a.jpg", "b.jpg"}
                                   << "in/broken.heic: failed: the photo is damaged or not a HEIF photo";
        QTest::newRow("one fails, summary") << QStringList{"-o", "out", "in/a.heic", "in/broken.heic"} << 1
                                            << QStringList{"a.jpg"} << "1 converted, 1 failed";
        // broken.heic comes first here. A failed photo leaves no file, partial or empty, in out/.
        QTest::newRow("png: nothing but the png of a failed photo")
            << QStringList{"-f", "png", "-o", "out", "in/broken.heic", "in/a.heic"} << 1 << QStringList{"a.png"}
            << "1 converted, 1 failed";
        QTest::newRow("pdf per photo, one fails")
            << QStringList{"-f", "pdf-each", "-o", "out", "in/broken.heic", "in/a.heic"} << 1 << QStringList{"a.pdf"}
            << "in/broken.heic: failed";
        QTest::newRow("all fail") << QStringList{"-o", "out", "in/broken.heic"} << 1 << QStringList()
                                  << "0 converted, 1 failed";
        // A usage error ends with a hint to run with --help. "-" in the outputs column means out/
        // must not exist afterwards.
        QTest::newRow("usage") << QStringList{"-q", "0", "-o", "out", "in/a.heic"} << 2 << QStringList{"-"}
                               << "Try 'pixvane-convert --help'";
        QTest::newRow("missing file") << QStringList{"-o", "out", "in/a.heic", "in/gone.heic"} << 2 << QStringList{"-"}
                                      << "in/gone.heic: no such file or folder";
        QTest::newRow("not heic by name") << QStringList{"-o", "out", "in/a.heic", "in/notes.txt"} << 2
                                          << QStringList{"-"} << "in/notes.txt: not a HEIF photo";
        QTest::newRow("folder without photos")
            << QStringList{"-o", "out", "empty"} << 2 << QStringList{"-"} << "empty: no HEIF photos in this folder";
        // An output folder path that names an existing file is bad input, and so is one beneath a
        // file, which cannot be created.
        QTest::newRow("output is a file") << QStringList{"-o", "in/notes.txt", "in/a.heic"} << 2 << QStringList{"-"}
                                          << "in/notes.txt: the output folder is a file";
        QTest::newRow("output under a file") << QStringList{"-o", "in/notes.txt/out", "in/a.heic"} << 2
                                             << QStringList{"-"} << "the output folder cannot be created";
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringList{"-"} << "Usage: pixvane-convert";
        // --version prints the program's name and a version starting with "1.", with exit 0.
        QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{"-"} << "pixvane-convert 1.";
    }

    // broken.heic, 4000 bytes of 'x', has a photo's name, so it passes gathering and fails only in
    // conversion, giving exit 1. notes.txt fails gathering by its name, giving exit 2. The
    // fixtures are made for every row, whether or not the row names them.
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outputFiles);
        QFETCH(QString, message);
        QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        QVERIFY(MakePhoto(Path("in/b.heic"), 200));
        QVERIFY(WriteFile(Path("in/broken.heic"), QByteArray(4000, 'x')));
        QVERIFY(WriteFile(Path("in/notes.txt"), "not a photo"));
        QVERIFY(QDir().mkpath(Path("empty")));

        const Finished run = Convert(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Errors go to standard error, but help and version go to standard output. Joining both
        // lets one contains() check serve every row.
        const QString shown = run.err + run.out;
        QVERIFY2(shown.contains(message), qPrintable(shown));
        // "-" is the marker that out/ must not exist. Otherwise out/ must hold exactly the listed
        // files.
        if (outputFiles == QStringList{QStringLiteral("-")})
            QVERIFY(!QFileInfo::exists(Path("out")));
        else
            QCOMPARE(Entries(Path("out")), outputFiles);
        // The photos' folder gets nothing when the output goes elsewhere.
        QCOMPARE(Entries(Path("in")), (QStringList{"a.heic", "b.heic", "broken.heic", "notes.txt"}));
    }

    // What a folder holds but cannot be read is a failure of the run, named with its reason:
    // the other photos are converted and the exit code is 1. A folder given by name that
    // cannot be read is bad input, as a missing one. The child runs unprivileged, so that
    // folder rights hold when the test runs as root.
    void unreadableEntriesAreFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outputFiles"); // "-" for no out/
        QTest::addColumn<QStringList>("messages");

        // Only -r descends into in/locked. Its mode 0 makes it unlistable, which counts as one
        // failed item with the system's reason in parentheses, while a.heic converts.
        QTest::newRow("sub-folder without permission")
            << QStringList{"-r", "-o", "out", "in"} << 1 << QStringList{"a.jpg"}
            << QStringList{"in/locked: failed: no permission to read the folder (", "1 converted, 1 failed"};
        QTest::newRow("sub-folder without permission, flat, png")
            << QStringList{"-r", "--flat", "-f", "png", "-o", "out", "in"} << 1 << QStringList{"a.png"}
            << QStringList{"in/locked: failed: no permission to read the folder (", "1 converted, 1 failed"};
        // Without -r, in/locked is never opened, so there is no failure and the exit code is 0.
        QTest::newRow("not recursive: sub-folders are not looked at")
            << QStringList{"-o", "out", "in"} << 0 << QStringList{"a.jpg"} << QStringList{"1 converted, 0 failed"};
        // bare itself is readable, so this is a failure during the run, exit 1 with nothing
        // converted, not bad input with exit 2.
        QTest::newRow("only an unreadable sub-folder") << QStringList{"-r", "-o", "out", "bare"} << 1 << QStringList()
                                                       << QStringList{"bare/locked: failed: no permission to read "
                                                                      "the folder (",
                                                                      "0 converted, 1 failed"};
        // deep holds a.heic at the top and c.heic beyond PATH_MAX. The message is matched from ":
        // failed" only, since the path before it is too long to spell out here.
        QTest::newRow("path longer than the system allows")
            << QStringList{"-r", "-o", "out", "deep"} << 1 << QStringList{"a.jpg"}
            << QStringList{": failed: the path is longer than this system allows", "1 converted, 1 failed"};
        // gone.heic is a symbolic link to a path that does not exist, so it is a failure of the
        // run, not bad input, because the folder given was read.
        QTest::newRow("a photo's link that leads nowhere")
            << QStringList{"-o", "out", "dangling"} << 1 << QStringList{"a.jpg"}
            << QStringList{"dangling/gone.heic: failed: a link that leads nowhere (", "1 converted, 1 failed"};
        // A folder named on the command line that cannot be read is bad input, exit 2, like a path
        // that does not exist.
        QTest::newRow("unreadable folder given") << QStringList{"-o", "out", "in/locked"} << 2 << QStringList{"-"}
                                                 << QStringList{"in/locked: cannot read this folder ("};
    }
    void unreadableEntriesAreFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outputFiles);
        QFETCH(QStringList, messages);
        QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        QVERIFY(MakePhoto(Path("in/locked/b.heic"), 90));
        QVERIFY(MakePhoto(Path("bare/locked/b.heic"), 90));
        QVERIFY(MakePhoto(Path("deep/a.heic"), 10));
        QVERIFY(MakePhoto(Path("buried.heic"), 90));
        // The buried photo is moved, not copied, to the bottom of deep as c.heic, so deep/ holds
        // exactly one photo beyond the limit.
        QVERIFY(BuryBeyondPathMax(Path("deep"), Path("buried.heic"), "c.heic"));
        QVERIFY(MakePhoto(Path("dangling/a.heic"), 10));
        // The link's target does not exist, so the link leads nowhere.
        QVERIFY(QFile::link("nowhere/gone.heic", Path("dangling/gone.heic")));
        // Mode 0 removes every right, even the owner's, so neither the child, running as nobody
        // when the test runs as root, nor an ordinary user can list these folders.
        QVERIFY(::chmod(Local(Path("in/locked")).constData(), 0) == 0);
        QVERIFY(::chmod(Local(Path("bare/locked")).constData(), 0) == 0);
        // The guard runs however the function returns, including after a failed check. It gives
        // the locked folders their rights back and removes the overlong tree with rm, so that
        // replacing work in the next init can delete the whole folder.
        const auto cleanUp = qScopeGuard([this] {
            ::chmod(Local(Path("in/locked")).constData(), 0755);
            ::chmod(Local(Path("bare/locked")).constData(), 0755);
            RemoveDeep(Path("deep"));
        });

        // true drops to the nobody account when the test runs as root, so folder rights stop the
        // child as they would stop an ordinary user.
        const Finished run = Convert(arguments, true);
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &message : std::as_const(messages))
            QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (outputFiles == QStringList{QStringLiteral("-")})
            QVERIFY(!QFileInfo::exists(Path("out")));
        else
            QCOMPARE(Entries(Path("out")), outputFiles);
    }

    // Each name of a photo gets its own output: the a/b/c/d album (b a hard link to a, c a
    // link to it, d a copy) gives four, into a folder and beside the photos. A folder link
    // left out is named, and the summary says how many.
    void everyNameGetsItsOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder"); // where the outputs are
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("messages");
        const QStringList four = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
        // The album is a.heic, b a hard link to it, c a symbolic link to it, d a copy and loop a
        // link to album itself.
        QTest::newRow("into a folder") << QStringList{"-o", "out", "album"} << "out" << four
                                       << QStringList{"4 converted, 0 failed"};
        QTest::newRow("pdf per photo") << QStringList{"-f", "pdf-each", "-o", "out", "album"} << "out"
                                       << QStringList{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}
                                       << QStringList{"4 converted, 0 failed"};
        // Beside the photos, album keeps its four photos and the loop link, and each photo gets a
        // jpg beside it. Without -r the loop is never followed, so no folder is left out.
        QTest::newRow("beside") << QStringList{"album"} << "album"
                                << QStringList{"a.heic", "a.jpg",  "b.heic", "b.jpg", "c.heic",
                                               "c.jpg",  "d.heic", "d.jpg",  "loop"}
                                << QStringList{"4 converted, 0 failed"};
        // With -r, loop leads back to album, already in the batch. It is left out with its reason,
        // and the summary gains a second line counting left-out folders.
        QTest::newRow("recursive, a link back up") << QStringList{"-r", "-o", "out", "album"} << "out" << four
                                                   << QStringList{"album/loop: left out: its folder is in the batch "
                                                                  "already",
                                                                  "4 converted, 0 failed\n1 folder left out"};
    }
    void everyNameGetsItsOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, messages);
        QVERIFY(MakePhoto(Path("album/a.heic"), 10));
        QVERIFY(::link(Local(Path("album/a.heic")).constData(), Local(Path("album/b.heic")).constData()) == 0);
        QVERIFY(QFile::link("a.heic", Path("album/c.heic")));
        QVERIFY(QFile::copy(Path("album/a.heic"), Path("album/d.heic")));
        // A symbolic link to "." inside album, so recursing through it would reach album again.
        QVERIFY(QFile::link(".", Path("album/loop")));
        const Finished run = Convert(arguments);
        QCOMPARE(run.exitCode, 0);
        for (const QString &message : std::as_const(messages))
            QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(Entries(Path(folder)), outputs);
        // One picture four times: each output as large as the first.
        qint64 size = -1;
        // Every output comes from the same picture with the same settings, so all must have the
        // first one's byte size. The .heic files and loop in the beside listing are skipped.
        for (const QString &output : outputs) {
            if (!output.endsWith(QLatin1String(".jpg")) && !output.endsWith(QLatin1String(".pdf")))
                continue;
            const qint64 bytes = QFileInfo(Path(folder + '/' + output)).size();
            QVERIFY(bytes > 0);
            if (size < 0)
                size = bytes;
            QCOMPARE(bytes, size);
        }
        // The link to a photo is still a link, and the photo itself untouched.
        QVERIFY(QFileInfo(Path("album/c.heic")).isSymLink());
    }

    // -o with several missing levels creates all of them. The photo keeps its own 64 x 80 size,
    // since no size limit was given.
    void createsOutputFolderWithParents()
    {
        QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        const Finished run = Convert({"-o", "made/for/this", "in/a.heic"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Entries(Path("made/for/this")), QStringList{"a.jpg"});
        QCOMPARE(QImage(Path("made/for/this/a.jpg")).size(), QSize(64, 80));
    }

    // Without -o each output goes into its photo's own folder. "b.HEIC" gets "b.png", the
    // upper-case extension being replaced as well.
    void writesBesideEachPhotoWithoutOutputFolder()
    {
        QVERIFY(MakePhoto(Path("one/a.heic"), 10));
        QVERIFY(MakePhoto(Path("two/b.HEIC"), 90));
        const Finished run = Convert({"-f", "png", "one", "two/b.HEIC"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Entries(Path("one")), (QStringList{"a.heic", "a.png"}));
        QCOMPARE(Entries(Path("two")), (QStringList{"b.HEIC", "b.png"}));
        QCOMPARE(QImage(Path("two/b.png")).size(), QSize(64, 80));
    }

    // A run without -r on "tree" converts only tree's own photos, so sub/b.jpg must not appear.
    // With -r the output for sub/b.heic lands in sub, beside its photo, not at the top of the
    // tree.
    void recursiveKeepsOutputsBesidePhotos()
    {
        QVERIFY(MakePhoto(Path("tree/a.heic"), 10));
        QVERIFY(MakePhoto(Path("tree/sub/b.heic"), 90));
        QCOMPARE(Convert({"tree"}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(Path("tree/sub/b.jpg")));
        QCOMPARE(Convert({"-r", "tree"}).exitCode, 0);
        QVERIFY(QFileInfo::exists(Path("tree/a.jpg")));
        QVERIFY(QFileInfo::exists(Path("tree/sub/b.jpg")));
    }

    // Three levels with photos of one name in two folders: -r mirrors the tree under -o,
    // --flat puts every output straight into it, numbered as same-named photos are.
    void recursiveKeepsTheTreeUnderTheOutputFolder_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected"); // under out/
        // card has IMG_1 at three levels and IMG_2 at the deepest. -r mirrors card's tree under
        // out/. --flat puts every file straight into out/, numbering the three IMG_1 in batch
        // order, card's own first, then 2024's, then 2024/05's. One PDF gives a single file named
        // after the first photo.
        QTest::newRow("tree") << QStringList{"-r"}
                              << QStringList{"IMG_1.jpg", "2024/IMG_1.jpg", "2024/05/IMG_1.jpg", "2024/05/IMG_2.jpg"};
        QTest::newRow("flat") << QStringList{"-r", "--flat"}
                              << QStringList{"IMG_1.jpg", "IMG_1 (2).jpg", "IMG_1 (3).jpg", "IMG_2.jpg"};
        QTest::newRow("one pdf") << QStringList{"-r", "-f", "pdf"} << QStringList{"IMG_1.pdf"};
    }
    void recursiveKeepsTheTreeUnderTheOutputFolder()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QVERIFY(MakePhoto(Path("card/IMG_1.heic"), 10));
        QVERIFY(MakePhoto(Path("card/2024/IMG_1.HEIC"), 50));
        QVERIFY(MakePhoto(Path("card/2024/05/IMG_1.heic"), 90));
        QVERIFY(MakePhoto(Path("card/2024/05/IMG_2.heic"), 130));
        // The options come first and the shared "-o out card" last, so a row's extra options are
        // placed among the same arguments.
        QCOMPARE(Convert(options + QStringList{"-o", "out", "card"}).exitCode, 0);
        QStringList written;
        QDirIterator files(Path("out"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            written << QDir(Path("out")).relativeFilePath(files.next());
        // QDirIterator yields files in no fixed order, so both lists are sorted before the
        // comparison.
        written.sort();
        expected.sort();
        QCOMPARE(written, expected);
        // Only the four-file rows hold images QImage can read. The last sorted name is a converted
        // photo, and every fixture here was made at the default 64, so it must be 64 x 80.
        if (expected.size() == 4)
            QCOMPARE(QImage(Path("out/" + expected.last())).size(), QSize(64, 80));
    }

    void qualityReachesTheEncoder()
    {
        // A 256-pixel photo gives the encoder enough detail that quality 5 and quality 100 produce
        // clearly different file sizes.
        QVERIFY(MakePhoto(Path("in/a.heic"), 10, 256));
        QCOMPARE(Convert({"-q", "5", "-o", "low", "in/a.heic"}).exitCode, 0);
        QCOMPARE(Convert({"-q", "100", "-o", "high", "in/a.heic"}).exitCode, 0);
        QVERIFY(ReadFile(Path("low/a.jpg")).size() < ReadFile(Path("high/a.jpg")).size());
    }

    void onePdfHoldsEveryConvertedPhoto()
    {
        // Photo i is 48 + 16i wide and 64 + 16i high: 48 x 64, 64 x 80, 80 x 96, 96 x 112 and 112
        // x 128. Shade 40i makes their colours differ.
        for (int i = 0; i < 5; ++i)
            QVERIFY(MakePhoto(Path(QStringLiteral("in/p%1.heic").arg(i)), 40 * i, 48 + 16 * i));
        // p2, 80 x 96, is replaced by 3000 bytes of junk, so its page is missing and the remaining
        // pages are checked by size.
        QVERIFY(WriteFile(Path("in/p2.heic"), QByteArray(3000, 'y'))); // one broken in the middle

        const Finished run = Convert({"-f", "pdf", "-j", "2", "-o", "out", "in"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QLatin1String("4 converted, 1 failed")), qPrintable(run.err));
        // The one PDF is named after the first photo, p0. One failure still writes the PDF, with
        // exit code 1.
        QCOMPARE(Entries(Path("out")), QStringList{"p0.pdf"});
        const QList<QSizeF> pages = PdfReader::PageSizes(Path("out/p0.pdf"));
        QCOMPARE(pages.size(), 4);
        // Pages follow the photos' order (each photo has its own size).
        QCOMPARE(pages[0].toSize(), QSize(48, 64));
        QCOMPARE(pages[1].toSize(), QSize(64, 80));
        QCOMPARE(pages[2].toSize(), QSize(96, 112));
        QCOMPARE(pages[3].toSize(), QSize(112, 128));
    }

    void onePdfOfFailedPhotosIsNotWritten()
    {
        QVERIFY(QDir().mkpath(Path("in")));
        QVERIFY(WriteFile(Path("in/x.heic"), QByteArray(3000, 'y')));
        const Finished run = Convert({"-f", "pdf", "-o", "out", "in"});
        QCOMPARE(run.exitCode, 1);
        // With every photo failed no PDF is written, and out/ holds nothing.
        QCOMPARE(Entries(Path("out")), QStringList());
    }

    void jobsDoNotChangeResults_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("jpg") << "jpg";
        QTest::newRow("png") << "png";
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("pdf-each") << "pdf-each";
        QTest::newRow("webp") << "webp";
        QTest::newRow("avif") << "avif";
    }

    void jobsDoNotChangeResults()
    {
        QFETCH(QString, format);
        // Seven photos with widths cycling 64, 96, 128 through 64 + 32 * (i % 3) and shades 30
        // apart. photo3 is then replaced by junk, so each run has exactly one failure.
        for (int i = 0; i < 7; ++i)
            QVERIFY(MakePhoto(Path(QStringLiteral("in/photo%1.heic").arg(i)), 30 * i, 64 + 32 * (i % 3)));
        QVERIFY(WriteFile(Path("in/photo3.heic"), QByteArray(2000, 'z')));

        // The same batch is run with 1, 2 and 4 jobs, each into its own folder. Any result that
        // depends on timing shows up as a difference between the trees.
        const Finished one = Convert({"-f", format, "-j", "1", "-o", "one", "in"});
        const Finished two = Convert({"-f", format, "-j", "2", "-o", "two", "in"});
        const Finished four = Convert({"-f", format, "-j", "4", "-o", "four", "in"});
        QCOMPARE(one.exitCode, 1);
        QCOMPARE(two.exitCode, 1);
        QCOMPARE(four.exitCode, 1);
        const QMap<QString, QByteArray> reference = Tree(Path("one"));
        // Six per-photo outputs, seven photos minus the broken one, or a single file for the one
        // PDF.
        QCOMPARE(reference.size(), format == QLatin1String("pdf") ? 1 : 6);
        // The trees are compared byte for byte, so output names, contents and the one PDF's page
        // order must not depend on the job count.
        QVERIFY(reference == Tree(Path("two")));
        QVERIFY(reference == Tree(Path("four")));
        // The report lists the photos in the same order too.
        QCOMPARE(QString(two.err).replace(Path("two"), Path("one")), one.err);
        QCOMPARE(QString(four.err).replace(Path("four"), Path("one")), one.err);
    }

    // Two folders each holding IMG_0001.HEIC: into one output folder they give
    // "IMG_0001.ext" and "IMG_0001 (2).ext" in batch order (a file already there under the
    // first name is replaced, not avoided); beside the photos each keeps its own name.
    // Either way the same files for any number of jobs.
    void sameNamedPhotosGetTheirOwnOutputs_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpg") << "jpg"
                             << ".jpg";
        QTest::newRow("png") << "png"
                             << ".png";
        QTest::newRow("pdf-each") << "pdf-each"
                                  << ".pdf";
    }
    void sameNamedPhotosGetTheirOwnOutputs()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        // a's photo is 96 x 112 and b's 32 x 48, so an output's size tells which photo it came
        // from.
        QVERIFY(MakePhoto(Path("a/IMG_0001.HEIC"), 10, 96));
        QVERIFY(MakePhoto(Path("b/IMG_0001.HEIC"), 200, 32));
        const QString first = "IMG_0001" + extension;
        const QString second = "IMG_0001 (2)" + extension;
        // The picture's size tells which photo an output came from.
        const auto sizeOf = [&](const QString &path) {
            if (extension == QLatin1String(".pdf")) {
                const QList<QSizeF> pages = PdfReader::PageSizes(path);
                // A one-page PDF is judged by its page size. Anything else gives an invalid size,
                // so the comparison fails.
                return pages.size() == 1 ? pages.first().toSize() : QSize();
            }
            return QImage(path).size();
        };
        QList<QByteArray> besideBefore;
        for (const QString &jobs : {QStringLiteral("1"), QStringLiteral("2")}) {
            const QString out = "out" + jobs;
            QVERIFY(QDir().mkpath(Path(out)));
            // A file already named like a's output is replaced by a's output, while b gets the (2)
            // name. The older file does not push a's output to (2).
            QVERIFY(WriteFile(Path(out + '/' + first), "an older file"));
            const Finished into = Convert({"-f", format, "-j", jobs, "-o", out, "a", "b"});
            QCOMPARE(into.exitCode, 0);
            // The expected list puts the (2) name first, matching a sort in which a space comes
            // before a dot.
            QCOMPARE(Entries(Path(out)), (QStringList{second, first}));
            QCOMPARE(sizeOf(Path(out + '/' + first)), QSize(96, 112));
            QCOMPARE(sizeOf(Path(out + '/' + second)), QSize(32, 48));

            // Beside the photos each folder holds one photo, so no name clashes and no numbering
            // is needed. This run also lays new outputs over the ones left by the previous pass.
            const Finished beside = Convert({"-f", format, "-j", jobs, "a", "b"});
            QCOMPARE(beside.exitCode, 0);
            QCOMPARE(Entries(Path("a")), (QStringList{"IMG_0001.HEIC", first}));
            QCOMPARE(Entries(Path("b")), (QStringList{"IMG_0001.HEIC", first}));
            QCOMPARE(sizeOf(Path("a/" + first)), QSize(96, 112));
            QCOMPARE(sizeOf(Path("b/" + first)), QSize(32, 48));
            const QList<QByteArray> besideFiles = {ReadFile(Path("a/" + first)), ReadFile(Path("b/" + first))};
            // The first pass only records the beside outputs. The second pass, with 2 jobs, must
            // reproduce them byte for byte.
            if (!besideBefore.isEmpty())
                QVERIFY(besideBefore == besideFiles);
            besideBefore = besideFiles;
        }
        // The output folders of the 1-job and 2-job passes must be identical, which also shows the
        // older file was fully replaced in both.
        QVERIFY(Tree(Path("out1")) == Tree(Path("out2")));
    }

    // Every output gets the modification time of the photo it came from, to the
    // nanosecond; the one PDF that of the first photo, which names it, even when that
    // photo itself fails.
    void outputsCarryThePhotosTime_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<int>>("takenFrom");
        QTest::newRow("jpg") << "jpg" << false << QStringList{"a.jpg", "b.jpg"} << QList<int>{0, 1};
        QTest::newRow("png") << "png" << false << QStringList{"a.png", "b.png"} << QList<int>{0, 1};
        QTest::newRow("webp") << "webp" << false << QStringList{"a.webp", "b.webp"} << QList<int>{0, 1};
        QTest::newRow("avif") << "avif" << false << QStringList{"a.avif", "b.avif"} << QList<int>{0, 1};
        QTest::newRow("pdf-each") << "pdf-each" << false << QStringList{"a.pdf", "b.pdf"} << QList<int>{0, 1};
        QTest::newRow("one pdf") << "pdf" << false << QStringList{"a.pdf"} << QList<int>{0};
        QTest::newRow("one pdf, first photo fails") << "pdf" << true << QStringList{"a.pdf"} << QList<int>{0};
    }
    void outputsCarryThePhotosTime()
    {
        QFETCH(QString, format);
        QFETCH(bool, firstFails);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, takenFrom);
        // When firstFails is set, a.heic is 3000 bytes of junk. The one PDF is still named a.pdf
        // and must carry a's time, although only b's page is in it.
        if (firstFails) {
            QVERIFY(QDir().mkpath(Path("in")));
            QVERIFY(WriteFile(Path("in/a.heic"), QByteArray(3000, 'y')));
        } else {
            QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        }
        QVERIFY(MakePhoto(Path("in/b.heic"), 90));
        // Times in nanoseconds with non-zero low digits, so an output whose time was cut to
        // seconds or microseconds would not compare equal.
        const QList<qint64> taken = {1262304000111111111, 1557000000222222222};
        QVERIFY(SetModificationTimeNs(Path("in/a.heic"), taken[0]));
        QVERIFY(SetModificationTimeNs(Path("in/b.heic"), taken[1]));
        const Finished run = Convert({"-f", format, "-j", "2", "-o", "out", "in"});
        QCOMPARE(run.exitCode, firstFails ? 1 : 0);
        QCOMPARE(Entries(Path("out")), outputs);
        // takenFrom gives, for each output, the index of the photo whose time it must carry.
        for (qsizetype index = 0; index < outputs.size(); ++index)
            QCOMPARE(ModificationTimeNs(Path("out/" + outputs[index])), taken[takenFrom[index]]);
    }

    void leavesSettingsAndInstanceLockAlone()
    {
        QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        // The runtime folder is made here, because the child's XDG_RUNTIME_DIR points at it. The
        // checks below then show the run left home as it was: only runtime, and that empty.
        QVERIFY(QDir().mkpath(home->filePath("runtime")));
        QCOMPARE(Convert({"in/a.heic"}).exitCode, 0);
        QCOMPARE(Entries(home->path()), QStringList{"runtime"});
        QCOMPARE(Entries(home->filePath("runtime")), QStringList());
    }

    void interruptFinishesPhotosUnderWay_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("one pdf") << "pdf";
    }

    void interruptFinishesPhotosUnderWay()
    {
        QFETCH(QString, format);
        // 150 identical copies of one 512 x 528 photo make the run long enough to be interrupted
        // after the first photo and well before the last.
        const int photos = 150;
        QVERIFY(MakePhoto(Path("in/p000.heic"), 10, 512));
        for (int i = 1; i < photos; ++i)
            QVERIFY(
                QFile::copy(Path("in/p000.heic"), Path(QStringLiteral("in/p%1.heic").arg(i, 3, 10, QLatin1Char('0')))));

        QProcess process;
        // This run builds its own process, with HOME set but no working directory, so every path
        // passed is absolute.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home->path());
        process.setProcessEnvironment(environment);
        // Progress lines go to standard error, so reading that channel lets canReadLine report the
        // first finished photo.
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(PIXVANE_CONVERT), {"-f", format, "-j", "2", "-o", Path("out"), Path("in")});
        QVERIFY(process.waitForStarted());
        // Waits for the first progress line, or for the child to end early. If it ended, the check
        // on the next line fails, since there would be nothing left to interrupt.
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.state() != QProcess::Running, 30000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // The child must end normally with 128 + SIGINT, the shell's convention for an interrupt
        // (130 on Linux), not die from the signal.
        QCOMPARE(process.exitCode(), 128 + SIGINT);

        // readAll reads the current read channel, standard error, including the progress lines and
        // the final summary.
        const QStringList lines =
            QString::fromLocal8Bit(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression summary(
            QStringLiteral("^(\\d+) converted, 0 failed, (\\d+) not converted \\(stopped\\)$"));
        // The last line is the summary. Converted plus not converted must account for all 150
        // photos, with none failed and fewer than all converted.
        const QRegularExpressionMatch match = summary.match(lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
        const int converted = match.captured(1).toInt();
        QCOMPARE(converted + match.captured(2).toInt(), photos);
        QVERIFY(converted < photos);
        // Only whole files: the PNGs of the photos converted, no temporary file; the one
        // PDF holds the pages of the photos converted before the stop, as the window's does.
        const QStringList written = Entries(Path("out"));
        if (format == QLatin1String("pdf")) {
            // The one PDF exists only if at least one photo was converted, and then has exactly
            // one page for each converted photo.
            QCOMPARE(written, converted > 0 ? QStringList{"p000.pdf"} : QStringList());
            if (converted > 0)
                QCOMPARE(PdfReader::PageSizes(Path("out/p000.pdf")).size(), converted);
        } else {
            // One PNG for each converted photo, each a complete 512 x 528 image, so no
            // half-written or temporary file is left in out/.
            QCOMPARE(written.size(), converted);
            for (const QString &name : written) {
                QVERIFY2(name.endsWith(QLatin1String(".png")), qPrintable(name));
                QCOMPARE(QImage(Path("out/" + name)).size(), QSize(512, 528));
            }
        }
    }

    void progressLinePerPhotoWhenNotATerminal()
    {
        QVERIFY(MakePhoto(Path("in/a.heic"), 10));
        QVERIFY(MakePhoto(Path("in/b.heic"), 90));
        // Standard error is a pipe here, not a terminal, so the converter writes one line for each
        // photo instead of redrawing one line.
        const Finished run = Convert({"-j", "2", "-o", "out", "in"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // Each line reads "[n/total] input -> output", with paths as given and as planned. With -j
        // 2 the lines still follow photo order, and the summary comes last.
        QCOMPARE(lines[0], QStringLiteral("[1/2] %1 -> %2").arg(Path("in/a.heic"), Path("out/a.jpg")));
        QCOMPARE(lines[1], QStringLiteral("[2/2] %1 -> %2").arg(Path("in/b.heic"), Path("out/b.jpg")));
        QCOMPARE(lines[2], QStringLiteral("2 converted, 0 failed"));
        // Nothing is written to standard output during a conversion.
        QCOMPARE(run.out, QString());
    }
};

// Runs with a core application and no GUI, which is enough for QImage, QProcess and the parsers.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
