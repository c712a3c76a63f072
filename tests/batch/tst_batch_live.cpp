// Live Photos in the window: the list's mark, the batch page's choice and its setting, and
// the batch converted through the window's worker with the finish dialog's notes.
#include "batch/BatchFileModel.h"
#include "batch/Unit_batch_convert_progress.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_frame_batch_convert.h"
#include "shell/PictureButton.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/convert/Fixtures.h"
#include "tests/convert/LiveFixture.h"

#include <libheif/heif.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QUrl>

using namespace Fixtures;

// Each case builds the list page over a fresh work folder with in/ and out/ subfolders, sets the
// shared context fields it needs, and checks what lands in out/ or in the context; the context
// member is checked valid once in initTestCase.
class TestBatchLive : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    // Recreated by init for each case, so in/ and out/ start empty; replacing it removes the
    // previous folder with its files.
    std::unique_ptr<QTemporaryDir> work;
    // The page under test; cleanup resets it so no page outlives its case.
    std::unique_ptr<TFrame_batch_convert> page;

    // Paths inside the work folder; Out() with no name gives the output folder itself, ending in
    // out/.
    QString In(const QString &name) const { return work->filePath("in/" + name); }
    QString Out(const QString &name = {}) const { return work->filePath("out/" + name); }

    // The page fills itself from theOption->fileList, so the list must be set before the page is
    // built; the fill may finish after show, hence the QTRY wait for the row count to match.
    void OpenListPage(const QStringList &paths)
    {
        theOption->fileList = paths;
        page = std::make_unique<TFrame_batch_convert>(nullptr, QStringLiteral("batch_convert"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTRY_COMPARE(page->ListModel->Count(), int(paths.size()));
    }

    // Delivers a drag-enter and then the drop straight to the list's viewport, the files as
    // local-file URLs, with no real mouse drag.
    void DropFiles(const QStringList &paths)
    {
        QWidget *target = page->ListView1->viewport();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        const QPoint where = target->rect().center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Clicks Start and runs the batch; the finish dialog's list of photos, then Close.
    QString RunBatch()
    {
        QString listed;
        // The progress dialog is left alone; the batch runs to its end and the finish dialog
        // follows.
        AnswerWhen<TForm_batch_convert_progress> progress([](TForm_batch_convert_progress *) {});
        AnswerWhen<TForm_batch_convert_progress_finish> finish([&](TForm_batch_convert_progress_finish *dialog) {
            // The notes list is read only while it shows, so a batch with no notes gives an empty
            // string.
            listed = dialog->Memo_failed->isVisible() ? dialog->Memo_failed->toPlainText() : QString();
            QTest::mouseClick(dialog->Label_close, Qt::LeftButton);
        });
        // listed is returned as soon as the click returns, which relies on both dialogs running
        // and closing inside it.
        QTest::mouseClick(page->Image_convert, Qt::LeftButton);
        return listed;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(context.isValid());
        // Closing the page's dialogs must not end the application between cases.
        QApplication::setQuitOnLastWindowClosed(false);
        // The library's libheif module ends its own use of libheif after some photos; the
        // fixtures keep theirs.
        QCOMPARE(heif_init(nullptr).code, heif_error_Ok);
    }
    // Balances the heif_init made in initTestCase.
    void cleanupTestCase() { heif_deinit(); }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("in"));
        QVERIFY(QDir(work->path()).mkpath("out"));
        theOption->outputDir = Out();
        // Format 0 is JPEG, whose .jpg names the checks expect; live 0 is photo only, the value a
        // settings file without the key gives.
        theOption->format = 0;
        theOption->live = 0;
        theOption->saveBeside = false;
        theOption->fileList.clear();
        theOption->lang = 0;
    }

    // Destroys the page after each case, so the next one builds its own.
    void cleanup() { page.reset(); }

    // Rows of Live Photos carry the mark, others do not; a video is never a row.
    void listMarksLivePhotos()
    {
        // Only IMG_0001's photo and video are written with the same second argument; IMG_0002's
        // differ, IMG_0003's photo has none and IMG_0004's video has no photo.
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0001.heic"), "SAME"));
        QVERIFY(LiveFixture::WriteVideo(In("IMG_0001.MOV"), "SAME"));
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0002.heic"), "MINE"));
        QVERIFY(LiveFixture::WriteVideo(In("IMG_0002.mov"), "THEIRS"));
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0003.heic"), {}));
        QVERIFY(LiveFixture::WriteVideo(In("IMG_0004.MOV"), {}));
        OpenListPage({In("IMG_0001.heic"), In("IMG_0002.heic"), In("IMG_0003.heic")});
        // Videos dropped on the list add no row, whether or not a photo of the same name is
        // listed.
        DropFiles({In("IMG_0004.MOV"), In("IMG_0001.MOV")});
        QCOMPARE(page->ListModel->Count(), 3);
        // Rows are IMG_0001 to IMG_0003 in order; only the first has a matching video.
        const QList<bool> live = {page->ListModel->IsLive(0), page->ListModel->IsLive(1), page->ListModel->IsLive(2)};
        QCOMPARE(live, (QList<bool>{true, false, false}));
        const auto shown = [this](int row) {
            return page->ListModel->data(page->ListModel->index(row, BatchFileModel::NameColumn)).toString();
        };
        // The mark is two spaces, a middle dot and Live after the file name; an unmarked row shows
        // the bare name.
        QCOMPARE(shown(0), QStringLiteral("IMG_0001.heic  \u00B7 Live"));
        QCOMPARE(shown(1), QStringLiteral("IMG_0002.heic"));
    }

    // The page's choice reaches the batch through the worker.
    void choiceConvertsThroughTheWorker_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("photo only") << int(LiveMode::PhotoOnly) << QStringList{"IMG_0001.jpg"};
        QTest::newRow("video beside") << int(LiveMode::Keep) << QStringList{"IMG_0001.MOV", "IMG_0001.jpg"};
        QTest::newRow("motion photo") << int(LiveMode::Motion) << QStringList{"IMG_0001.jpg"};
    }
    void choiceConvertsThroughTheWorker()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, outputs);
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0001.heic"), "SAME"));
        QVERIFY(LiveFixture::WriteVideo(In("IMG_0001.MOV"), "SAME"));
        // Nanosecond modification time given to the source video, checked again on the copy when
        // the video is kept beside the photo.
        constexpr qint64 kVideoTime = 1400000000111222333;
        QVERIFY(SetModificationTimeNs(In("IMG_0001.MOV"), kVideoTime));
        OpenListPage({In("IMG_0001.heic")});
        // The items follow LiveMode's order, so the choice is also the item index.
        QVERIFY(page->ComboBox_live->isVisible());
        QCOMPARE(page->ComboBox_live->itemText(choice),
                 (QStringList{"Photo only", "Video beside", "Motion Photo"}).at(choice));
        page->ComboBox_live->setCurrentIndex(choice);
        // Choosing an item writes it straight into the context, before any Start.
        QCOMPARE(theOption->live, choice);
        // An empty result means the finish dialog's notes stayed hidden.
        QCOMPARE(RunBatch(), QString());
        // Photo only and Motion Photo leave one JPEG; Video beside adds the .MOV next to it.
        QCOMPARE(Entries(Out()), outputs);
        const QByteArray jpeg = ReadFile(Out("IMG_0001.jpg"));
        if (choice == int(LiveMode::Keep)) {
            // The kept video has the input's bytes and its nanosecond time.
            QCOMPARE(ReadFile(Out("IMG_0001.MOV")), ReadFile(In("IMG_0001.MOV")));
            QCOMPARE(ModificationTimeNs(Out("IMG_0001.MOV")), kVideoTime);
        }
        // A Motion Photo ends with the MP4 its XMP gives the length of.
        const bool motion = jpeg.contains("GCamera:MotionPhoto=\"1\"");
        QCOMPARE(motion, choice == int(LiveMode::Motion));
        if (motion) {
            // The XMP gives the embedded MP4's byte count in the quotes after this text.
            const qsizetype at = jpeg.indexOf("Item:Semantic=\"MotionPhoto\" Item:Length=\"");
            QVERIFY(at > 0);
            const qsizetype from = at + qsizetype(strlen("Item:Semantic=\"MotionPhoto\" Item:Length=\""));
            // The number runs from after the opening quote up to the next quote.
            const qint64 length = jpeg.mid(from, jpeg.indexOf('"', from) - from).toLongLong();
            QVERIFY(length > 0);
            // The MP4 is the file's last length bytes, and its first box begins with a four-byte
            // size, so the type sits at offset 4: a 1,000-byte MP4 in a 50,000-byte file puts ftyp
            // at bytes 49,004 to 49,007.
            QCOMPARE(jpeg.mid(jpeg.size() - length + 4, 4), QByteArray("ftyp"));
        }
    }

    // A video that cannot be remuxed: the photo converts, and the finish dialog says why
    // it is a plain JPEG.
    void damagedVideoIsNoted()
    {
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0001.heic"), {}));
        // Three thousand x bytes under a video name: a pair is found but no MP4 can be made from
        // it.
        QVERIFY(WriteFile(In("IMG_0001.MOV"), QByteArray(3000, 'x')));
        OpenListPage({In("IMG_0001.heic")});
        page->ComboBox_live->setCurrentIndex(int(LiveMode::Motion));
        const QString listed = RunBatch();
        QVERIFY2(listed.contains("IMG_0001.heic") && listed.contains("could not be made into an MP4"),
                 qPrintable(listed));
        // The note does not turn the photo into a failure.
        QCOMPARE(theOption->succeededCount, 1);
        QCOMPARE(Entries(Out()), QStringList{"IMG_0001.jpg"});
        // No Motion Photo XMP was written into the JPEG.
        QVERIFY(!ReadFile(Out("IMG_0001.jpg")).contains("GCamera"));
    }

    // The choice gives its row to the paper of PDF pages.
    void choiceHiddenForPdf()
    {
        QVERIFY(LiveFixture::WritePhoto(In("IMG_0001.heic"), {}));
        OpenListPage({In("IMG_0001.heic")});
        // A PDF format hides the Live choice and shows the page size; PNG brings them back.
        page->ComboBox_format->setCurrentIndex(int(OutputFormat::PdfEach));
        QVERIFY(!page->ComboBox_live->isVisible());
        QVERIFY(page->ComboBox_pageSize->isVisible());
        page->ComboBox_format->setCurrentIndex(int(OutputFormat::Png));
        QVERIFY(page->ComboBox_live->isVisible());
        QVERIFY(!page->ComboBox_pageSize->isVisible());
    }

    // The settings file's key: photo only without it (older files), out-of-range numbers
    // held to the choices.
    void settingsKey_data()
    {
        QTest::addColumn<QString>("written"); // the [convert] section's line; empty: none
        QTest::addColumn<int>("read");
        QTest::newRow("no key") << QString() << 0;
        QTest::newRow("keep") << "live=1" << 1;
        QTest::newRow("motion") << "live=2" << 2;
        // Numbers above the last choice are held to 2; text that is no number reads as 0.
        QTest::newRow("too large") << "live=7" << 2;
        QTest::newRow("not a number") << "live=motion" << 0;
    }
    void settingsKey()
    {
        QFETCH(QString, written);
        QFETCH(int, read);
        // Replaces the settings file with a [convert] section whose live line is last, or absent
        // when the row gives none.
        QVERIFY(WriteFile(theOption->iniPath, ("[convert]\nquality=80\n" + written + "\n").toUtf8()));
        // Set to 1 first, so the no-key and not-a-number rows show that loading writes 0 rather
        // than keeping the old value.
        theOption->live = 1;
        theOption->LoadSettings();
        QCOMPARE(theOption->live, read);
        // The batch settings take the same value from the context.
        QCOMPARE(int(theOption->BatchSettings().live), read);
        // A save and load round trip keeps the Motion choice whatever the file held before.
        theOption->live = 2;
        theOption->SaveSettings();
        theOption->live = 0;
        theOption->LoadSettings();
        QCOMPARE(theOption->live, 2);
    }
};

// Runs the cases under a QApplication, which the widgets need.
QTEST_MAIN(TestBatchLive)
#include "tst_batch_live.moc"
