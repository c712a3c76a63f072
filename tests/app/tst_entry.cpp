/*
 * Checks the program's start against a temporary home folder, swapped in before each test by init.
 * Some tests call RunPixvane in this process, with a single-shot timer that quits or throws once
 * the event loop runs. Others start probe processes, so that a start which may hang, or which
 * needs a different environment, cannot stall or change this test run. Messages the start would
 * show are collected through recordMessage. Afterwards the tests compare the settings file byte
 * for byte, or look for the lines they expect in it.
 */
#include "app/Entry.h"
#include "app/Option.h"
#include "app/ScreenFit.h"
#include "i18n/Language.h"
#include "shell/Unit_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TemporaryHome.h"

class TestEntry : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Every text passed to the message function during one test, in order; init empties it.
    QStringList messages;

    // Hands RunPixvane a function that records messages instead of showing them, so each test can
    // compare the exact texts.
    ShowMessageFunction recordMessage()
    {
        return [this](const QString &text) { messages << text; };
    }
    // The settings file sits under Documents/Pixvane in the temporary home, since UseTemporaryHome
    // points the start there.
    QString settingsPath() const { return home->filePath(QStringLiteral("Documents/Pixvane/Pixvane.ini")); }
    // An empty array means either that the file is missing or that it cannot be read; the tests do
    // not tell the two apart.
    QByteArray readSettings() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Creates the folder first, so that settings can be planted before the program has ever
    // started in this home.
    void writeSettings(const QByteArray &content)
    {
        QDir().mkpath(home->filePath(QStringLiteral("Documents/Pixvane")));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private slots:
    // The window's scale comes down only as far as the screen needs, in quarter steps
    // while it stays at or above 1.
    void fittingScale_data()
    {
        // The screen area is given in device pixels, so the result must keep kFormSize times the
        // scale inside it.
        QTest::addColumn<QSize>("available"); // device pixels
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("fitting");
        QTest::newRow("fits-at-100") << QSize(1600, 1000) << 1.0 << 1.0;
        // At 2.0 the window does not fit in 1600x1000, so the scale drops one quarter step at a
        // time, and 1.5 is the first that fits.
        QTest::newRow("200-on-1600x1000") << QSize(1600, 1000) << 2.0 << 1.5;
        QTest::newRow("200-on-4k-fits") << QSize(3840, 2112) << 2.0 << 2.0;
        QTest::newRow("150-on-1366x768") << QSize(1366, 728) << 1.5 << 1.25;
        // Below 1 the expected result is an exact ratio, not a quarter step.
        QTest::newRow("small-screen-at-100") << QSize(800, 500) << 1.0 << 500.0 / 572;
    }
    void fittingScale()
    {
        QFETCH(QSize, available);
        QFETCH(double, scale);
        QFETCH(double, fitting);
        // Both checks below hold for every row, including the rows that need no scaling.
        const double result = FittingScale(TForm_main::kFormSize, available, scale);
        QCOMPARE(result, fitting);
        QVERIFY(TForm_main::kFormSize.width() * result <= available.width());
        QVERIFY(TForm_main::kFormSize.height() * result <= available.height());
    }

    void init()
    {
        // A new temporary home for each test, so no settings file, lock or folder carries over
        // from the test before.
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        UseTemporaryHome(*home);
        messages.clear();
    }

    void firstStartCreatesUserAndTempFolders()
    {
        // The quit is queued now but runs only once RunPixvane enters its event loop, so the whole
        // start runs first.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(RunPixvane(recordMessage()), 0);
        QVERIFY(messages.isEmpty());
        QVERIFY(QFileInfo(home->filePath(QStringLiteral("Documents/Pixvane/temp"))).isDir());
        // On a first start every setting is written with its default value.
        QCOMPARE(readSettings(), QByteArray("[convert]\nquality=100\nexif=true\nformat=0\nbeside=false\nfolderTree="
                                            "false\nmaxSide=0\nremoveLocation=false\npageSize=0\ncolours="
                                            "photo\nallImages=false\ndepthMap=false\nmaxBytes=0\npreset="
                                            "custom\nkeepHdr=true\n\n[settings]\nlang=0\n"));
        // Once the run returns, the global option pointer is null again.
        QCOMPARE(theOption, nullptr);
    }

    void secondInstanceShowsMessageAndRewritesSettings()
    {
        // Values that cannot be read (quality=abc, exif=Yes, format=3) are expected to come back
        // as 100, false and 0, while lang=7 is kept.
        writeSettings("[convert]\nquality=abc\nexif=Yes\nformat=3\n[settings]\nlang=7\n");
        // The running instance in a process of its own, answering over its socket.
        QProcess first;
        // The probe prints "ready" once it holds the instance, so this start begins only after a
        // running instance is there to answer.
        first.start(QStringLiteral(PIXVANE_WINDOW_PROBE), {});
        QVERIFY(first.waitForReadyRead(30000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("ready"));

        // The second start returns 0 and shows one message instead of its window, yet it still
        // rewrites the settings file.
        QCOMPARE(RunPixvane(recordMessage()), 0);
        // The probe does not end by itself, so it is killed once the second start has been
        // checked.
        first.kill();
        first.waitForFinished(5000);
        QCOMPARE(messages, QStringList{QStringLiteral("Software has been started.")});
        QCOMPARE(readSettings(), QByteArray("[convert]\nquality=100\nexif=false\nformat=0\nbeside=false\nfolderTree="
                                            "false\nmaxSide=0\nremoveLocation=false\npageSize=0\ncolours="
                                            "photo\nallImages=false\ndepthMap=false\nmaxBytes=0\npreset="
                                            "custom\nkeepHdr=true\n[settings]\nlang=7\n"));
    }

    // Only a running instance that answers keeps a start from its window: whatever else
    // holds or fills the lock's place, the start goes on without a word.
    void lockWithoutAnAnsweringInstanceDoesNotBlock_data()
    {
        // Each row leaves something different at the instance lock path: a folder, an empty file,
        // unreadable bytes, a dead process's lock, or a lock held by a live process that does not
        // answer.
        QTest::addColumn<QString>("lock");
        QTest::newRow("folder") << "folder";
        QTest::newRow("fresh empty file") << "empty";
        QTest::newRow("fresh garbage") << "garbage";
        QTest::newRow("process gone") << "gone";
        QTest::newRow("held by a process that does not answer") << "held";
    }

    void lockWithoutAnAnsweringInstanceDoesNotBlock()
    {
        QFETCH(QString, lock);
        // The holder is declared outside the branches so that, in the "held" row, it keeps the
        // lock until the test ends.
        QLockFile holder(InstanceLockPath());
        if (lock == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(InstanceLockPath()));
        } else if (lock == QLatin1String("held")) {
            QVERIFY(holder.tryLock(0)); // this test process: alive, but it has no window to answer
        } else {
            QByteArray content;
            if (lock == QLatin1String("garbage")) {
                // Arbitrary bytes that cannot be read as a lock file.
                content = "\x01\x02 not a lock\n";
            } else if (lock == QLatin1String("gone")) {
                // A lock file whose process is gone, as a killed instance leaves it.
                QProcess finished;
                finished.start(QStringLiteral("true"));
                QVERIFY(finished.waitForFinished());
                // Writes a lock in the format the lock file uses, naming a process that has
                // already exited, on this machine's host name.
                content = QByteArray::number(finished.processId() ? finished.processId() : 999999) + "\npixvane\n"
                          + QSysInfo::machineHostName().toUtf8() + "\n";
            }
            QFile file(InstanceLockPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        bool windowRan = false;
        // The flag is set only if the start reaches its event loop, which proves the lock did not
        // make it give up.
        QTimer::singleShot(0, qApp, [&windowRan] {
            windowRan = true;
            QCoreApplication::quit();
        });
        QCOMPARE(RunPixvane(recordMessage()), 0);
        QVERIFY(messages.isEmpty());
        QVERIFY(windowRan);
    }

    void fifoInPlaceOfTheSettingsFileDoesNotHangTheStart()
    {
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
        // Reading a FIFO blocks until a writer opens it, so a start that opens it for reading
        // would wait forever.
        QCOMPARE(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);

        // In a process of its own: a start that hangs fails the test instead of stalling it.
        QProcess probe;
        // The 30 second wait turns a hang into a failed test, and kill then stops the stuck probe.
        probe.start(QStringLiteral(PIXVANE_OPTION_PROBE), {});
        const bool finished = probe.waitForFinished(30000);
        if (!finished)
            probe.kill();
        QVERIFY2(finished, "the start hangs on the FIFO");
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("0")); // the default language
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &status), 0);
        // The start must leave the FIFO in place rather than replace it with a regular file.
        QVERIFY(S_ISFIFO(status.st_mode)); // left as it was, not replaced
    }

    // Without HOME the user folder is under the account's home, not /Documents.
    void userFolderWithoutHome_data()
    {
        QTest::addColumn<bool>("unset");
        QTest::newRow("HOME unset") << true;
        QTest::newRow("HOME empty") << false;
    }

    void userFolderWithoutHome()
    {
        QFETCH(bool, unset);
        // The expected folder comes from the password database entry of the current user.
        const struct passwd *account = ::getpwuid(::getuid());
        if (account == nullptr || account->pw_dir == nullptr)
            QSKIP("this account has no entry in the password database");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The two rows differ only in whether HOME is missing or set to an empty string, and both
        // must give the same folder.
        if (unset)
            environment.remove(QStringLiteral("HOME"));
        else
            environment.insert(QStringLiteral("HOME"), QString());
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // Only asks for the folder: a full start would make it in the account's real home.
        probe.start(QStringLiteral(PIXVANE_OPTION_PROBE), {QStringLiteral("--user-folder")});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        // The folder is printed as a cleaned path with a trailing slash.
        QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput().trimmed()),
                 QDir::cleanPath(QFile::decodeName(account->pw_dir) + QStringLiteral("/Documents/Pixvane"))
                     + QLatin1Char('/'));
    }

    void exceptionFromAHandlerIsShownAndSettingsWritten_data()
    {
        QTest::addColumn<bool>("standardException");
        QTest::addColumn<QStringList>("expectedMessages");
        // A std::exception shows its what() text; any other thrown value shows an empty message.
        QTest::newRow("std::exception") << true << QStringList{QStringLiteral("Broken handler")};
        QTest::newRow("anything else thrown") << false << QStringList{QString()};
    }

    void exceptionFromAHandlerIsShownAndSettingsWritten()
    {
        QFETCH(bool, standardException);
        QFETCH(QStringList, expectedMessages);
        bool loopWentOn = false;
        // The quality is changed before the throw, so the settings file shows whether a change
        // made just before the exception was still saved.
        QTimer::singleShot(0, qApp, [standardException] {
            theOption->quality = 61;
            if (standardException)
                throw std::runtime_error("Broken handler");
            throw 42;
        });
        // Runs 10 ms later, so it can only fire if the loop survived the exception.
        QTimer::singleShot(10, qApp, [&loopWentOn] {
            loopWentOn = true;
            QCoreApplication::quit();
        });
        QCOMPARE(RunPixvane(recordMessage()), 0);
        QCOMPARE(messages, expectedMessages);
        QVERIFY(loopWentOn);
        // On failure the whole settings file is printed, to show what was written instead.
        QVERIFY2(readSettings().contains("quality=61\n"), readSettings().constData());
    }

    void userFolderThatCannotBeMadeStopsTheStart()
    {
        // Documents is a plain file, so no folder can be made inside it.
        QFile blocker(home->filePath(QStringLiteral("Documents")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // A user folder that cannot be created ends the start with exit code 1.
        QCOMPARE(RunPixvane(recordMessage()), 1);
        // The folder is named, with what stands in its way.
        QCOMPARE(messages, QStringList{QStringLiteral("Cannot create User folder directory.\n%1: %2")
                                           .arg(home->filePath(QStringLiteral("Documents/Pixvane/")),
                                                QString::fromLocal8Bit(std::strerror(ENOTDIR)))});
        // Apart from the entries the temporary home already held, the start created nothing.
        QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Documents"), QStringLiteral("runtime")}));
        // The blocking file is neither written to nor replaced.
        QCOMPARE(blocker.size(), 0);
    }

    void systemLanguageReplacesMinusOne_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("expected");
        QTest::newRow("German Switzerland") << "de_CH.UTF-8" << 4;
        QTest::newRow("German Germany") << "de_DE.UTF-8" << 4;
        QTest::newRow("French Canada") << "fr_CA.UTF-8" << 3;
        // A locale whose language is known but whose region is not listed still gives 0.
        QTest::newRow("French Monaco is not listed") << "fr_MC.UTF-8" << 0;
        QTest::newRow("Japanese") << "ja_JP.UTF-8" << 2;
        QTest::newRow("Chinese Taiwan") << "zh_TW.UTF-8" << 1;
        QTest::newRow("Chinese China") << "zh_CN.UTF-8" << 1;
        // Languages without their own entry get 0, the same as English.
        QTest::newRow("Spanish gets English") << "es_ES.UTF-8" << 0;
        QTest::newRow("Dutch gets English") << "nl_NL.UTF-8" << 0;
        QTest::newRow("English UK") << "en_GB.UTF-8" << 0;
        QTest::newRow("C locale") << "C" << 0;
    }

    void systemLanguageReplacesMinusOne()
    {
        QFETCH(QString, locale);
        QFETCH(int, expected);
        // lang=-1 in the settings asks the start to pick the language from the system locale.
        writeSettings("[settings]\nlang=-1\n");

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LANGUAGE is removed so that only LC_ALL and LANG decide the locale the probe sees.
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.insert(QStringLiteral("LANG"), locale);
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(PIXVANE_OPTION_PROBE), {});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        // The probe prints the language it chose, and the settings file must now hold that number
        // instead of -1.
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray::number(expected));
        QVERIFY2(readSettings().contains("[settings]\nlang=" + QByteArray::number(expected) + "\n"),
                 readSettings().constData());
    }

    void languageIdentifierFromLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("identifier");
        // Each locale is compared with a fixed integer; the region changes the value, as de_CH and
        // fr_CA show.
        QTest::newRow("de_CH") << "de_CH" << 0x0807;
        QTest::newRow("fr_CA") << "fr_CA" << 0x0C0C;
        QTest::newRow("zh_TW") << "zh_TW" << 0x0404;
        QTest::newRow("zh_HK") << "zh_HK" << 0x0C04;
        QTest::newRow("en_US") << "en_US" << 0x0409;
        QTest::newRow("es_ES") << "es_ES" << 0x0C0A;
        QTest::newRow("fr_MC") << "fr_MC" << 0x180C;
        QTest::newRow("pl_PL") << "pl_PL" << 0x0415;
    }

    void languageIdentifierFromLocale()
    {
        QFETCH(QString, locale);
        QFETCH(int, identifier);
        // The result is cast to int so that QCOMPARE compares it with the data column's type.
        QCOMPARE(int(LanguageIdFromLocale(QLocale(locale))), identifier);
    }
};

// The program's own application object, whose catch-all is under test.
int main(int argc, char **argv)
{
    // The program's own application class is used, so that exceptions thrown from handlers reach
    // its catch-all.
    PixvaneApplication application(argc, argv);
    // Fixing the DPI at 96 keeps window sizes the same on every machine that runs the test.
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestEntry test;
    // Lets QTest find files relative to this source file, since main is written out here instead
    // of coming from QTEST_MAIN.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_entry.moc"
