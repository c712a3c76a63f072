/*
 * Tests how names given on a command line become pages. FilesFromArguments turns arguments into
 * absolute photo paths plus refused lines of the form "path (reason)", and OpenPhotos shows the
 * home, single-convert or batch-convert page of a TForm_main. Each window gets a page factory that
 * records what the page would get from theOption and returns a plain TFrameBase, so no real page
 * is built. The process tests start the window probe program with a temporary home and the
 * offscreen platform, and read its output lines to check that files given to a later start reach
 * the running instance. init sets a fresh Option as theOption for each test, and cleanup clears
 * it.
 */
#include "app/Entry.h"
#include "app/Option.h"
#include "shell/Unit_framebase.h"
#include "shell/Unit_main.h"
#include "single/Unit_frame_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/TemporaryHome.h"

#include <memory>

namespace {

// What the page factory saw at one call: the page kind and the theOption file fields at that
// moment.
struct OpenedPage
{
    PageKind kind;
    QString singleFile;
    QStringList fileList;
};

// Creates the parent folders and a one-byte file, and returns true only when that byte was
// written.
bool Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// A running window program in a process of its own (window_probe), read line by line.
class Instance
{
public:
    // Starting is not waited on; the first NextLine call does the waiting.
    Instance(const QProcessEnvironment &environment, const QString &workingFolder, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingFolder);
        process.start(QStringLiteral(PIXVANE_WINDOW_PROBE), arguments);
    }
    // Kills a probe that is still running, so a failed test does not leave a window process
    // behind; it waits up to 5 seconds for it to end.
    ~Instance()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The next line the instance prints, or empty when none comes in time.
    QString NextLine(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // Waits until a whole line is buffered, each time for only the time left. With 10000 ms
        // and 3000 ms used, the next wait is at most 7000 ms. A timeout, or a wait that fails
        // because the process ended, gives an empty string.
        while (!process.canReadLine()) {
            if (clock.elapsed() > timeoutMs || !process.waitForReadyRead(int(timeoutMs - clock.elapsed())))
                return {};
        }
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    // Public so tests can kill the probe or check that it is still running.
    QProcess process;
};

} // namespace

class TestOpenFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<Option> option;
    std::vector<OpenedPage> opened;
    // When false, the factory returns null, as if no page were registered for the kind.
    bool registered = true;

    // cleanPath resolves ".." and extra slashes, so "sub/../a.heic" and "a.heic" give the same
    // expected path.
    QString Path(const QString &relative) const { return QDir::cleanPath(work->filePath(relative)); }

    std::unique_ptr<TForm_main> Window()
    {
        auto window = std::make_unique<TForm_main>();
        // The factory captures this, so the window must not outlive the test object. It records a
        // page only when a page is actually created.
        window->SetPageFactory([this](PageKind kind, QWidget *owner, const QString &) -> TFrameBase * {
            if (!registered)
                return nullptr;
            opened.push_back({kind, QFile::decodeName(theOption->singleFile), theOption->fileList});
            return new TFrameBase(owner);
        });
        return window;
    }

    // Puts the probes' home and runtime folder inside this test's temporary home, and uses the
    // offscreen platform so no display is needed.
    QProcessEnvironment ProbeEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

private slots:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid() && work->isValid());
        UseTemporaryHome(*home);
        option = std::make_unique<Option>();
        theOption = option.get();
        opened.clear();
        registered = true;
        // These files cover extensions in different cases, a file in a subfolder, a non-photo, a
        // name that ends in .jpg after .heic, and next, a folder named like a photo.
        for (const char *name : {"a.heic", "b.heic", "C.HEIC", "sub/d.Heic", "notes.txt", "photo.heic.jpg"})
            QVERIFY(Touch(Path(QLatin1String(name))));
        QVERIFY(QDir().mkpath(Path("folder.heic")));
    }

    void cleanup()
    {
        // The global is cleared before the Option it points to is destroyed.
        theOption = nullptr;
        option.reset();
    }

    // The ABS: prefix asks for an absolute path. Refused lines start with a name that the test
    // turns into a full path. HEIF extensions match in any case, photos keep the order given, one
    // photo gives the single page, two or more give the batch page, and none leaves home showing.
    void opensThePageForTheFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("page"); // home, single or batch
        QTest::addColumn<QStringList>("photos"); // relative to the work folder
        QTest::addColumn<QStringList>("refused"); // relative to the work folder, and why

        const QStringList none;
        QTest::newRow("no files") << QStringList() << "home" << none << none;
        QTest::newRow("one photo") << QStringList{"a.heic"} << "single" << QStringList{"a.heic"} << none;
        QTest::newRow("capital extension") << QStringList{"C.HEIC"} << "single" << QStringList{"C.HEIC"} << none;
        QTest::newRow("absolute path") << QStringList{"ABS:sub/d.Heic"} << "single" << QStringList{"sub/d.Heic"}
                                       << none;
        QTest::newRow("two photos in the given order")
            << QStringList{"b.heic", "a.heic"} << "batch" << QStringList{"b.heic", "a.heic"} << none;
        QTest::newRow("other files named")
            << QStringList{"a.heic", "notes.txt", "photo.heic.jpg", "C.HEIC", "sub/d.Heic"} << "batch"
            << QStringList{"a.heic", "C.HEIC", "sub/d.Heic"}
            << QStringList{"notes.txt (not a HEIF photo)", "photo.heic.jpg (not a HEIF photo)"};
        QTest::newRow("one photo among other files")
            << QStringList{"notes.txt", "b.heic"} << "single" << QStringList{"b.heic"}
            << QStringList{"notes.txt (not a HEIF photo)"};
        QTest::newRow("missing file named")
            << QStringList{"gone.heic", "a.heic", "b.heic"} << "batch" << QStringList{"a.heic", "b.heic"}
            << QStringList{"gone.heic (no such file)"};
        QTest::newRow("a folder is no photo")
            << QStringList{"folder.heic"} << "home" << none << QStringList{"folder.heic (a folder, not a photo)"};
        QTest::newRow("only other files")
            << QStringList{"notes.txt"} << "home" << none << QStringList{"notes.txt (not a HEIF photo)"};
        QTest::newRow("dots in the path") << QStringList{"sub/../a.heic"} << "single" << QStringList{"a.heic"} << none;
    }

    // The reasons a file was not opened are in the user's language.
    void refusedFilesInTheUsersLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("French") << 3
                                << QStringList{"notes.txt (pas une photo HEIF)", "gone.heic (fichier introuvable)",
                                               "folder.heic (un dossier, pas une photo)"};
        QTest::newRow("Japanese") << 2
                                  << QStringList{QString::fromUtf8("notes.txt (HEIF 写真ではありません)"),
                                                 QString::fromUtf8("gone.heic (ファイルがありません)"),
                                                 QString::fromUtf8("folder.heic (フォルダーで、写真ではありません)")};
    }
    // lang is set only for the call, since the reasons are produced inside FilesFromArguments, and
    // set back to 0 straight after.
    void refusedFilesInTheUsersLanguage()
    {
        QFETCH(int, language);
        QFETCH(QStringList, refused);
        // The names hold no spaces, so the first word is the name and the rest is the reason.
        // "notes.txt (…)" becomes "<work>/notes.txt (…)".
        for (QString &line : refused)
            line = Path(line.section(QLatin1Char(' '), 0, 0)) + QLatin1Char(' ') + line.section(QLatin1Char(' '), 1);
        theOption->lang = language;
        const ArgumentFiles files = FilesFromArguments({"notes.txt", "gone.heic", "folder.heic"}, work->path());
        theOption->lang = 0;
        QCOMPARE(files.refused, refused);
    }

    void opensThePageForTheFiles()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, page);
        QFETCH(QStringList, photos);
        QFETCH(QStringList, refused);
        for (QString &argument : arguments) {
            if (argument.startsWith(QLatin1String("ABS:")))
                argument = Path(argument.mid(4));
        }
        QStringList expected;
        for (const QString &photo : photos)
            expected << Path(photo);
        for (QString &line : refused)
            line = Path(line.section(QLatin1Char(' '), 0, 0)) + QLatin1Char(' ') + line.section(QLatin1Char(' '), 1);

        const auto window = Window();
        const ArgumentFiles files = FilesFromArguments(arguments, work->path());
        QCOMPARE(files.refused, refused);
        OpenPhotos(*window, files.photos);
        // isHidden is used because the window is never shown, and isVisible would then be false
        // for every page.
        if (page == QLatin1String("home")) {
            QVERIFY(opened.empty());
            QVERIFY(!window->page_main->isHidden());
            return;
        }
        // Exactly one factory call: opening files builds only one page.
        QCOMPARE(opened.size(), size_t(1));
        QVERIFY(window->page_main->isHidden());
        if (page == QLatin1String("single")) {
            QCOMPARE(opened[0].kind, PageKind::SingleConvert);
            QCOMPARE(opened[0].singleFile, expected.first());
            QVERIFY(window->page_single_convert);
        } else {
            QCOMPARE(opened[0].kind, PageKind::BatchConvert);
            QCOMPARE(opened[0].fileList, expected);
            QVERIFY(window->page_batch_convert);
        }
    }

    // A second OpenPhotos call replaces the batch page with a single page instead of keeping both.
    void newFilesReplaceTheOpenPage()
    {
        const auto window = Window();
        OpenPhotos(*window, FilesFromArguments({"a.heic", "b.heic"}, work->path()).photos);
        // QPointer becomes null once the old page is deleted, which lets the wait below see the
        // deletion.
        QPointer<TFrameBase> batch = window->page_batch_convert;
        QVERIFY(batch);
        OpenPhotos(*window, FilesFromArguments({"C.HEIC"}, work->path()).photos);
        QVERIFY(!window->page_batch_convert);
        QVERIFY(window->page_single_convert);
        // The window is not shown here, so the new page can be required visible only when the
        // window is.
        QVERIFY(window->page_single_convert->isVisible() || !window->isVisible());
        QTRY_VERIFY(!batch); // deleted once back in the event loop
        QCOMPARE(opened.size(), size_t(2));
    }

    // With no page created, OpenPhotos leaves the home page showing and sets no single page.
    void unregisteredPageLeavesHomeShowing()
    {
        registered = false;
        const auto window = Window();
        OpenPhotos(*window, FilesFromArguments({"a.heic"}, work->path()).photos);
        QVERIFY(!window->page_main->isHidden());
        QVERIFY(!window->page_single_convert);
    }

    // The first instance prints "ready" before it can take files, so the later starts are made
    // only after that line.
    void secondStartHandsFilesToTheRunningWindow()
    {
        const QProcessEnvironment environment = ProbeEnvironment();
        Instance first(environment, work->path(), {});
        QCOMPARE(first.NextLine(), QStringLiteral("ready"));

        // From another folder, with relative names: the running window gets them whole.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(Path("sub"));
        second.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {"../b.heic", "d.Heic", "../notes.txt"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The second start exits with code 0 and prints nothing, so it opened no window of its
        // own. The running window lists the photos joined by '|' and then names the refused file.
        QCOMPARE(second.readAllStandardOutput(), QByteArray()); // no message, no window
        QCOMPARE(first.NextLine(), QStringLiteral("page batch-convert %1|%2").arg(Path("b.heic"), Path("sub/d.Heic")));
        // The file the window does not take is named there, where the photos opened.
        QCOMPARE(first.NextLine(),
                 QStringLiteral("message: These files were not opened:|%1 (not a HEIF photo)").arg(Path("notes.txt")));

        QProcess third;
        third.setProcessEnvironment(environment);
        third.setWorkingDirectory(work->path());
        third.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {"a.heic"});
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(third.readAllStandardOutput(), QByteArray());
        QCOMPARE(first.NextLine(), QStringLiteral("page single-convert %1").arg(Path("a.heic")));

        // Without files a second start says so, as before.
        QProcess bare;
        bare.setProcessEnvironment(environment);
        bare.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {});
        QVERIFY(bare.waitForFinished(20000));
        QCOMPARE(bare.exitCode(), 0);
        QCOMPARE(bare.readAllStandardOutput(), QByteArray("message: Software has been started.\n"));
        QVERIFY(first.process.state() == QProcess::Running);
    }

    // PROBE_MODAL_MS makes the probe open a dialog, reported by its "modal open" and "modal
    // closed" lines.
    void filesWaitWhileADialogIsOpen()
    {
        // A dialog may be the progress of a running batch, which reads the context.
        QProcessEnvironment environment = ProbeEnvironment();
        environment.insert(QStringLiteral("PROBE_MODAL_MS"), QStringLiteral("1500"));
        Instance first(environment, work->path(), {});
        QCOMPARE(first.NextLine(), QStringLiteral("ready"));
        QCOMPARE(first.NextLine(), QStringLiteral("modal open"));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(work->path());
        second.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {"a.heic"});
        // The second start ends while the dialog is still open. The page line comes only after
        // "modal closed", so handed-over files wait for the dialog to close.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(first.NextLine(), QStringLiteral("modal closed"));
        QCOMPARE(first.NextLine(), QStringLiteral("page single-convert %1").arg(Path("a.heic")));
    }

    // Refusals are listed in the order the names were given, after the page with the two photos.
    void firstStartOpensItsOwnFiles()
    {
        Instance first(ProbeEnvironment(), work->path(), {"a.heic", "gone.heic", "C.HEIC", "folder.heic"});
        QCOMPARE(first.NextLine(), QStringLiteral("ready"));
        QCOMPARE(first.NextLine(), QStringLiteral("page batch-convert %1|%2").arg(Path("a.heic"), Path("C.HEIC")));
        QCOMPARE(first.NextLine(), QStringLiteral("message: These files were not opened:|%1 (no such file)|%2 (a "
                                                  "folder, not a photo)")
                                       .arg(Path("gone.heic"), Path("folder.heic")));
    }

    // A hand-over with no photo still reaches the running window, which names the file it did not
    // open.
    void handedOverFilesThatAreNoPhotosAreNamed()
    {
        const QProcessEnvironment environment = ProbeEnvironment();
        Instance first(environment, work->path(), {});
        QCOMPARE(first.NextLine(), QStringLiteral("ready"));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(work->path());
        second.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {"notes.txt"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(first.NextLine(),
                 QStringLiteral("message: These files were not opened:|%1 (not a HEIF photo)").arg(Path("notes.txt")));
    }

    void killedInstanceDoesNotBlockTheHandOver()
    {
        const QProcessEnvironment environment = ProbeEnvironment();
        {
            Instance crashed(environment, work->path(), {});
            QCOMPARE(crashed.NextLine(), QStringLiteral("ready"));
            crashed.process.kill(); // leaves its lock and socket files behind
            QVERIFY(crashed.process.waitForFinished(5000));
        }
        // The killed probe left its hand-over socket file behind, yet the next instance still
        // comes up and takes the handed-over file.
        QVERIFY(QFileInfo::exists(HandOverSocketPath()));

        Instance next(environment, work->path(), {});
        QCOMPARE(next.NextLine(), QStringLiteral("ready"));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(work->path());
        second.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {"b.heic"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(next.NextLine(), QStringLiteral("page single-convert %1").arg(Path("b.heic")));
    }
};

// A full application object, since the tests build widgets.
QTEST_MAIN(TestOpenFiles)
#include "tst_openfiles.moc"
