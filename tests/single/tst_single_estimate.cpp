// The single page's look before converting: the photo's pixel size, the output's estimated
// size as the settings change, a photo it cannot convert, and the large preview.
#include "app/Option.h"
#include "batch/Unit_batch_convert_progress_finish.h"
#include "batch/Unit_photo_view.h"
#include "convert/PhotoConversion.h"
#include "i18n/Language.h"
#include "shell/PictureCheckBox.h"
#include "shell/SizeLimitBox.h"
#include "single/PreviewArea.h"
#include "single/Unit_frame_single_convert.h"
#include "tests/batch/BatchUiSupport.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/TestPhotos.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Reads one caption from the page's own section of the language file of the current language, with
// an empty default, so the tests compare against the same text the page shows.
QString Caption(const char *key)
{
    return ReadCaption(QStringLiteral("convert_single_pic"), QLatin1String(key), QString(),
                       LanguageFilePath(theOption->lang));
}

bool WaitForPreview(TFrame_single_convert &page)
{
    // The page counts as having looked at the photo once it has a non-negative estimate or shows
    // its problem label; the wait gives up after 60 seconds and returns false.
    return QTest::qWaitFor([&] { return page.EstimatedBytes() >= 0 || !page.Label_problem->isHidden(); }, 60000);
}

} // namespace

// Every test sets the shared global options before building a page, because those options carry
// over from one row and slot to the next.
class TestSingleEstimate : public QObject
{
    Q_OBJECT

    Fixtures::ContextUnderTemporaryHome context;
    // Receives the reference JPEGs that the tests write themselves to compare with the page's
    // estimates.
    QTemporaryDir work;

private slots:
    void initTestCase()
    {
        // Skips the whole case when the test photos are not available.
        REQUIRE_TEST_PHOTOS();
        QVERIFY(context.isValid());
        QVERIFY(work.isValid());
    }

    // The estimate shown is the size of the JPEG the page's Start would write, at every
    // quality and EXIF choice; the page's first settings come from its preview, later
    // ones from a conversion in the background.
    void estimate_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<QSize>("pixels");
        const QString portrait = kTestPhotos + QStringLiteral("libvips/Example1.heic");
        for (const int quality : {50, 90, 100})
            QTest::addRow("turned phone photo q%d", quality) << portrait << quality << true << QSize(3024, 4032);
        QTest::newRow("turned phone photo q90 without EXIF") << portrait << 90 << false << QSize(3024, 4032);
        QTest::newRow("camera photo q50")
            << kTestPhotos + QStringLiteral("pillow_heif/cat.hif") << 50 << true << QSize(4240, 2832);
        QTest::newRow("small photo q100")
            << kTestPhotos + QStringLiteral("libheif/example.heic") << 100 << true << QSize(1280, 854);
    }
    void estimate()
    {
        QFETCH(QString, photo);
        QFETCH(int, quality);
        QFETCH(bool, exif);
        QFETCH(QSize, pixels);
        theOption->singleFile = QFile::encodeName(photo);
        // Quality and EXIF are reset for every row, so each page's first estimate starts from the
        // same settings whatever an earlier row left behind.
        theOption->quality = 90;
        theOption->exif = true;
        TFrame_single_convert page(nullptr, QStringLiteral("single_convert"));
        page.show();
        QVERIFY(WaitForPreview(page));
        QVERIFY(page.Label_problem->isHidden());
        // The caption is filled with the width first and then the height; for the turned phone
        // photo this gives 3024 wide by 4032 high.
        QCOMPARE(page.Label_pixels->text(), Caption("PixelSize").arg(pixels.width()).arg(pixels.height()));
        page.TrackBar1->setValue(quality);
        // EXIF starts switched on, so a single click turns it off; the next check needs tag 1 on
        // the box exactly when EXIF is to be kept.
        if (!exif)
            QTest::mouseClick(page.Image_check, Qt::LeftButton);
        QCOMPARE(page.Image_check->Tag() == 1, exif);
        // Changing the slider or the box starts a new estimate; the test waits until the label no
        // longer says it is estimating.
        QTRY_VERIFY_WITH_TIMEOUT(page.Label_estimate->text() != Caption("Estimating"), 60000);

        ConvertSettings settings;
        settings.quality = quality;
        settings.keepExif = exif;
        const QByteArray output = QFile::encodeName(work.filePath(QStringLiteral("real.jpg")));
        // The reference file is converted with the same quality and EXIF choice, straight from the
        // file the page was given.
        QVERIFY(ConvertPhoto(theOption->decoderHandle, theOption->singleFile, output, settings).Converted());
        const qint64 real = QFileInfo(QFile::decodeName(output)).size();
        const qint64 estimate = page.EstimatedBytes();
        // The estimate may be off by at most a tenth of the real size. For example, a real size of
        // 1,000,000 bytes accepts any estimate from 900,000 to 1,100,000.
        QVERIFY2(std::abs(double(estimate - real)) <= 0.1 * double(real),
                 qPrintable(QStringLiteral("estimate %1, real %2").arg(estimate).arg(real)));
        // The label shows the estimate in traditional 1024-based units with one decimal place;
        // 1,572,864 bytes would read as 1.5 MB.
        QCOMPARE(page.Label_estimate->text(),
                 Caption("Estimate").arg(QLocale().formattedDataSize(estimate, 1, QLocale::DataSizeTraditionalFormat)));
    }

    // A largest file typed into its box goes to the context and the estimate: the size shown
    // is that of the very JPEG the limit gives, within the limit.
    void estimateHeedsTheLargestFile_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("phone photo, 1 MB")
            << kTestPhotos + QStringLiteral("libvips/Example1.heic") << "1 MB" << qint64(1024 * 1024);
        QTest::newRow("phone photo, scaled to 200 KB")
            << kTestPhotos + QStringLiteral("libvips/Example1.heic") << "200" << qint64(200 * 1024);
        QTest::newRow("small photo, 100 KB")
            << kTestPhotos + QStringLiteral("libheif/example.heic") << "100 KB" << qint64(100 * 1024);
    }
    void estimateHeedsTheLargestFile()
    {
        QFETCH(QString, photo);
        QFETCH(QString, typed);
        QFETCH(qint64, limit);
        theOption->singleFile = QFile::encodeName(photo);
        theOption->quality = 90;
        theOption->exif = true;
        theOption->maxBytes = 0;
        // The guard clears the limit on every way out of the test, including a failed check, so
        // that later tests convert without a limit.
        const auto reset = qScopeGuard([] { theOption->maxBytes = 0; });
        TFrame_single_convert page(nullptr, QStringLiteral("single_convert"));
        page.show();
        QVERIFY(WaitForPreview(page));
        const qint64 unlimited = page.EstimatedBytes();
        // The limit must be below the unlimited estimate; otherwise the estimate would not change
        // and the wait below would time out.
        QVERIFY(unlimited > limit);
        QCOMPARE(page.Label_limit->text(), Caption("LargestFile"));
        QSignalSpy changed(page.Box_limit, &SizeLimitBox::BytesChanged);
        page.Box_limit->lineEdit()->setFocus();
        // Selecting the text first makes the typed value replace the box's current contents.
        page.Box_limit->lineEdit()->selectAll();
        QTest::keyClicks(page.Box_limit->lineEdit(), typed);
        QTest::keyClick(page.Box_limit->lineEdit(), Qt::Key_Return);
        // Pressing Return must send exactly one change, and that change must reach the global
        // option.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theOption->maxBytes, limit);
        QTRY_VERIFY_WITH_TIMEOUT(
            page.EstimatedBytes() != unlimited && page.Label_estimate->text() != Caption("Estimating"), 60000);
        const qint64 estimate = page.EstimatedBytes();
        QVERIFY2(estimate > 0 && estimate <= limit, qPrintable(QString::number(estimate)));
        ConvertSettings settings;
        settings.quality = 90;
        settings.maxBytes = limit;
        const QByteArray output = QFile::encodeName(work.filePath(QStringLiteral("limited.jpg")));
        QVERIFY(ConvertPhoto(theOption->decoderHandle, theOption->singleFile, output, settings).Converted());
        // Unlike the quality test, this one compares for exact equality with the file the limit
        // produces.
        QCOMPARE(estimate, QFileInfo(QFile::decodeName(output)).size());
    }

    // A photo that cannot be decoded says so, with its reason, as soon as the page has
    // looked at it: before Start, without an estimate.
    void undecodable_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::newRow("damaged") << kTestPhotos + QStringLiteral("pillow_heif/corrupted.heic");
        QTest::newRow("truncated") << kTestPhotos + QStringLiteral("pillow_heif/truncated.heic");
        QTest::newRow("empty") << kTestPhotos + QStringLiteral("pillow_heif/corrupted_empty.heic");
    }
    void undecodable()
    {
        QFETCH(QString, photo);
        theOption->singleFile = QFile::encodeName(photo);
        TFrame_single_convert page(nullptr, QStringLiteral("single_convert"));
        page.show();
        QVERIFY(WaitForPreview(page));
        QVERIFY(page.Label_problem->isVisible());
        // All three damaged, truncated and empty files are expected to give the same PhotoDamaged
        // reason.
        const QString reason =
            FailureCaption(PhotoOutcome::Failed(FailureReason::PhotoDamaged), LanguageFilePath(theOption->lang));
        QCOMPARE(page.Label_problem->text(), Caption("NotDecoded").arg(reason));
        QVERIFY(page.Label_estimate->text().isEmpty());
        QVERIFY(page.Label_pixels->text().isEmpty());
        // A change of quality brings no estimate back.
        page.TrackBar1->setValue(40);
        // Gives any background estimate time to arrive; the label must still be empty afterwards.
        QTest::qWait(600);
        QVERIFY(page.Label_estimate->text().isEmpty());
    }

    // A double click on the preview opens the large preview of the photo.
    void doubleClickOpensPreview()
    {
        theOption->singleFile = QFile::encodeName(kTestPhotos + QStringLiteral("libheif/example.heic"));
        TFrame_single_convert page(nullptr, QStringLiteral("single_convert"));
        page.show();
        QVERIFY(WaitForPreview(page));
        QSize shown;
        // The callback receives the window once it opens. It waits up to 60 seconds for loading to
        // finish and records the picture's size. The guard rejects the window on every path, so
        // the dialog never stays open.
        AnswerWhen<TForm_photo_view> view([&](TForm_photo_view *window) {
            const auto closer = qScopeGuard([window] { window->reject(); });
            if (QTest::qWaitFor([&] { return !window->Loading(); }, 60000))
                shown = window->Picture().size();
        });
        // The double click lands at the centre of the small preview.
        QTest::mouseDClick(page.Image1, Qt::LeftButton, Qt::NoModifier, page.Image1->rect().center());
        QVERIFY(view.Answered());
        // If loading never finished, the recorded size stays invalid and this check fails. 1280 by
        // 854 is the photo's full pixel size.
        QCOMPARE(shown, QSize(1280, 854));
    }
};

// Runs every private slot, feeding each slot the rows from its _data function of the same name.
QTEST_MAIN(TestSingleEstimate)
#include "tst_single_estimate.moc"
