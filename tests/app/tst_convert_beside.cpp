// pixvane --convert-beside: a folder of photos converted to JPEGs beside them in the small
// progress window, photos converted before skipped, and a damaged photo named in the finish
// dialog. Set PIXVANE_SCREENSHOTS to a folder to keep pictures of both windows.
#include "app/ConvertBeside.h"
#include "app/Option.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_convert_beside.h"
#include "convert/FileNames.h"
#include "convert/FileTime.h"
#include "shell/PictureButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/support/TemporaryHome.h"
#include "tests/support/TestPhotos.h"

namespace {

const QString kSmallPhoto = QStringLiteral("oiio/IMG_7702_small.heic");
const QString kDamagedPhoto = QStringLiteral("pillow_heif/truncated.heic");

struct Stat
{
    qint64 inode = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const Stat &) const = default;
};

Stat StatOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {qint64(status.st_ino), qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
}

bool SetTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Calls `act` with each window of type W as it shows, once the loop that shows it runs.
template <typename W> class WindowWatch : public QObject
{
public:
    explicit WindowWatch(std::function<void(W *)> act) : m_act(std::move(act)) { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }
    int seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<W *>(watched);
        if (window != nullptr && event->type() == QEvent::Show) {
            ++m_seen;
            QTimer::singleShot(0, window, [this, window] { m_act(window); });
        }
        return false;
    }

private:
    std::function<void(W *)> m_act;
    int m_seen = 0;
};

void KeepScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("PIXVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(name));
}

} // namespace

class TestConvertBeside : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_photos;

    QString Photo(int i) const
    {
        return m_photos->filePath(QStringLiteral("photo %1.heic").arg(i, 2, 10, QLatin1Char('0')));
    }
    QString Jpeg(const QString &photo) const
    {
        const QByteArray path = PathBytes(photo);
        return PathText(JoinPath(FolderOf(path), WithExtension(path, ".jpg")));
    }

    struct Run
    {
        int exitCode = -1;
        int progressWindows = 0;
        QString skippedShown; // the skipped line, empty when hidden
        QString failureList; // empty when no finish dialog showed
    };
    Run ConvertBeside(const QStringList &arguments, const QString &screenshotSuffix = {})
    {
        Run run;
        WindowWatch<TForm_convert_beside> progress([&](TForm_convert_beside *window) {
            run.skippedShown = window->Label_skipped->isVisible() ? window->Label_skipped->text() : QString();
            if (!screenshotSuffix.isEmpty())
                KeepScreenshot(window, QStringLiteral("convert_beside%1.png").arg(screenshotSuffix));
        });
        WindowWatch<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            run.failureList = dialog->Memo_failed->toPlainText();
            if (!screenshotSuffix.isEmpty())
                KeepScreenshot(dialog, QStringLiteral("convert_beside_finish%1.png").arg(screenshotSuffix));
            QTest::mouseClick(dialog->Image_close1, Qt::LeftButton);
        });
        run.exitCode = RunConvertBeside([](const QString &) {}, arguments);
        run.progressWindows = progress.seen();
        return run;
    }

private slots:
    void init()
    {
        REQUIRE_TEST_PHOTOS();
        m_home = std::make_unique<QTemporaryDir>();
        m_photos = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_photos->isValid());
        UseTemporaryHome(*m_home);
    }

    // Twenty photos, one of them damaged: nineteen JPEGs beside them with their photo's time,
    // the damaged one in the finish dialog; a second run converts none of the nineteen again.
    void folderTwice()
    {
        for (int i = 1; i <= 20; ++i)
            QVERIFY(QFile::copy(kTestPhotos + (i == 13 ? kDamagedPhoto : kSmallPhoto), Photo(i)));
        const Run first = ConvertBeside({m_photos->path()}, QStringLiteral("_first"));
        QCOMPARE(first.exitCode, 1);
        QCOMPARE(first.progressWindows, 1);
        QVERIFY(first.skippedShown.isEmpty());
        QVERIFY2(first.failureList.contains(QLatin1String("photo 13.heic")), qPrintable(first.failureList));
        QCOMPARE(first.failureList.count(QLatin1Char('\n')), 0); // one line: the damaged photo alone
        QHash<int, Stat> jpegs;
        for (int i = 1; i <= 20; ++i) {
            const QString jpeg = Jpeg(Photo(i));
            QCOMPARE(QFileInfo::exists(jpeg), i != 13);
            if (i == 13)
                continue;
            const Stat photo = StatOf(Photo(i));
            const Stat output = StatOf(jpeg);
            QCOMPARE(output.seconds, photo.seconds);
            QCOMPARE(output.nanoseconds, photo.nanoseconds);
            jpegs.insert(i, output);
        }

        const BesidePlan again = PlanBeside({m_photos->path()}, ConvertSettings{});
        QCOMPARE(again.skipped, 19);
        QCOMPARE(again.plan.photos, QList<QByteArray>{PathBytes(Photo(13))});
        const Run second = ConvertBeside({m_photos->path()}, QStringLiteral("_second"));
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.skippedShown.endsWith(QLatin1String(": 19")), qPrintable(second.skippedShown));
        QVERIFY(second.failureList.contains(QLatin1String("photo 13.heic")));
        for (auto it = jpegs.cbegin(); it != jpegs.cend(); ++it)
            QCOMPARE(StatOf(Jpeg(Photo(it.key()))), it.value());
    }

    // All converted: the window closes by itself and no finish dialog shows.
    void allConverted()
    {
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, Photo(1)));
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, Photo(2)));
        const Run run = ConvertBeside({Photo(1), Photo(2)});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.progressWindows, 1);
        QVERIFY(run.failureList.isEmpty());
        QVERIFY(QFileInfo::exists(Jpeg(Photo(1))));
        QVERIFY(QFileInfo::exists(Jpeg(Photo(2))));
    }

    // Which photos count as converted before: a JPEG of the same name, not older.
    void skipped_data()
    {
        QTest::addColumn<int>("jpegAge"); // seconds the JPEG is older than the photo; below 0 newer
        QTest::addColumn<bool>("jpegIsFolder");
        QTest::addColumn<bool>("noJpeg");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("same time") << 0 << false << false << true;
        QTest::newRow("newer") << -60 << false << false << true;
        QTest::newRow("older") << 60 << false << false << false;
        QTest::newRow("none") << 0 << false << true << false;
        QTest::newRow("a folder of that name") << -60 << true << false << false;
    }
    void skipped()
    {
        QFETCH(int, jpegAge);
        QFETCH(bool, jpegIsFolder);
        QFETCH(bool, noJpeg);
        QFETCH(bool, skipped);
        const QString photo = Photo(1);
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, photo));
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, Photo(2)));
        const qint64 photoTime = 1'700'000'000;
        QVERIFY(SetTime(photo, photoTime));
        const QString jpeg = Jpeg(photo);
        if (jpegIsFolder) {
            QVERIFY(QDir().mkpath(jpeg));
        } else if (!noJpeg) {
            QFile file(jpeg);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        if (!noJpeg)
            QVERIFY(SetTime(jpeg, photoTime - jpegAge));
        // A folder and a photo named, as a file manager hands over a selection.
        const BesidePlan plan = PlanBeside({m_photos->path(), Photo(2)}, ConvertSettings{});
        QCOMPARE(plan.skipped, skipped ? 1 : 0);
        QCOMPARE(plan.plan.photos.contains(PathBytes(photo)), !skipped);
        // Named and inside the folder named: converted once.
        QCOMPARE(plan.plan.photos.count(PathBytes(Photo(2))), 1);
    }

    // The saved settings go with the photos, but always to a JPEG beside them.
    void savedSettings()
    {
        QVERIFY(QFile::copy(kTestPhotos + kSmallPhoto, Photo(1)));
        ConvertSettings saved;
        saved.format = OutputFormat::Png;
        saved.quality = 55;
        saved.keepExif = false;
        saved.maxSide = 200;
        saved.outputDir = "/somewhere/else";
        saved.keepFolderTree = true;
        const BesidePlan plan = PlanBeside({Photo(1)}, saved);
        QCOMPARE(plan.plan.settings.format, OutputFormat::Jpeg);
        QCOMPARE(plan.plan.settings.quality, 55);
        QCOMPARE(plan.plan.settings.keepExif, false);
        QCOMPARE(plan.plan.settings.maxSide, 200);
        QVERIFY(plan.plan.settings.outputDir.isEmpty());
        QCOMPARE(plan.plan.outputs, QList<QByteArray>{PathBytes(Jpeg(Photo(1)))});
    }
};

QTEST_MAIN(TestConvertBeside)
#include "tst_convert_beside.moc"
