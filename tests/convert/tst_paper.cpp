/*
 * Tests the PDF outputs. Single photos are converted to one-page PDFs, and each page is rendered
 * with pdftoppm to check the paper size, the orientation and where the picture sits inside the
 * margin. A batch of real photos is merged into one named PDF. PlanOutputs is checked for how it
 * turns an asked name into a file path. init gives each test function and each data row a fresh
 * temporary folder.
 */
#include "convert/BatchRun.h"
#include "convert/DecoderLibrary.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoConversion.h"
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"
#include "tests/support/TestPhotos.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace Fixtures;

namespace {

// The page as poppler draws it at 18 dpi (a quarter of a point per pixel).
QImage Rendered(const QString &pdf, int page, const QString &prefix)
{
    // -f and -l name the same page, so only that page is drawn; -singlefile drops the page-number
    // suffix, so the file is exactly prefix.png.
    Run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("18"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    // The image is converted to one fixed format so that pixel() and qGray read every render the
    // same way.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that is not near white.
QRect Inked(const QImage &page)
{
    // Starts as a null rectangle; uniting a null rectangle with another gives the other, so a
    // blank page returns a null rectangle.
    QRect inked;
    // The threshold of 230 out of 255 lets pale anti-aliasing at the edges count as white.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 230)
                inked |= QRect(x, y, 1, 1);
    return inked;
}

} // namespace

class TestPaper : public QObject
{
    Q_OBJECT

    DecoderLibrary decoder;
    // Held by pointer so that init can replace it, deleting the previous folder and its files.
    std::unique_ptr<QTemporaryDir> work;

    // Valid only after init has created the folder.
    QString Path(const QString &name) const { return work->filePath(name); }

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }

    void init()
    {
        // QTest calls init before every data row, so each row starts in an empty folder.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    void pagePerPhoto_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QSizeF>("page");
        // Sizes are in points: A4 is 595 by 842, Letter is 612 by 792, and the page is turned for
        // a wider picture.
        QTest::newRow("landscape on A4") << QSize(400, 300) << int(PageSize::A4) << QSizeF(842, 595);
        QTest::newRow("portrait on A4") << QSize(300, 400) << int(PageSize::A4) << QSizeF(595, 842);
        // A square picture is not landscape, so its page stays upright.
        QTest::newRow("square on A4") << QSize(300, 300) << int(PageSize::A4) << QSizeF(595, 842);
        QTest::newRow("landscape on Letter") << QSize(400, 300) << int(PageSize::Letter) << QSizeF(792, 612);
        QTest::newRow("portrait on Letter") << QSize(300, 400) << int(PageSize::Letter) << QSizeF(612, 792);
        // A panorama is held by its width, a tall strip by its height.
        QTest::newRow("panorama on A4") << QSize(1200, 200) << int(PageSize::A4) << QSizeF(842, 595);
        QTest::newRow("strip on Letter") << QSize(100, 900) << int(PageSize::Letter) << QSizeF(612, 792);
        // Each pixel was saved as one point (72 dpi), so a Photo-size page of 400 by 300 points
        // matches the picture exactly.
        QTest::newRow("photo size") << QSize(400, 300) << int(PageSize::Photo) << QSizeF(400, 300);
    }

    // The page is of the paper asked, turned for landscape pictures, and the picture fills
    // the room inside the half-inch margin on one axis and is centred on the other.
    void pagePerPhoto()
    {
        QFETCH(QSize, picture);
        QFETCH(int, pageSize);
        QFETCH(QSizeF, page);
        const QString photo = Path(QStringLiteral("picture.heic"));
        QImage black(picture, QImage::Format_RGB32);
        black.fill(Qt::black);
        // 72 dots per inch is about 2835 dots per metre.
        black.setDotsPerMeterX(qRound(72 / 0.0254));
        black.setDotsPerMeterY(qRound(72 / 0.0254));
        QVERIFY(black.save(photo, "JPEG", 90)); // a JPEG named like a photo: Qt's readers take it
        ConvertSettings settings;
        settings.format = OutputFormat::PdfEach;
        settings.pageSize = PageSize(pageSize);
        const QString output = Path(QStringLiteral("out.pdf"));
        QVERIFY(ConvertPhoto(decoder.handle(), Local(photo), Local(output), settings).Converted());
        // Exactly one page, with the expected size.
        QCOMPARE(PdfReader::PageSizes(output), QList<QSizeF>{page});
        const QList<PdfReader::ImageRow> images = PdfReader::Images(output);
        QCOMPARE(images.size(), 1);
        // The picture is embedded at its own pixel size, not resampled.
        QCOMPARE(QSize(images[0].width, images[0].height), picture);

        const QImage rendered = Rendered(output, 1, Path(QStringLiteral("page")));
        QVERIFY(!rendered.isNull());
        // At 18 dpi this is 4 points per pixel; a landscape A4 page is 842 points wide and renders
        // about 210 pixels wide.
        const double pointsPerPixel = page.width() / rendered.width();
        const QRect inked = Inked(rendered);
        const double left = inked.left() * pointsPerPixel;
        const double top = inked.top() * pointsPerPixel;
        // QRect::right() is inclusive, hence the +1 to reach the ink's outer edge.
        const double right = page.width() - (inked.right() + 1) * pointsPerPixel;
        const double bottom = page.height() - (inked.bottom() + 1) * pointsPerPixel;
        // Two pixels, about 8 points, absorb rounding in the render.
        const double tolerance = 2 * pointsPerPixel;
        if (pageSize == int(PageSize::Photo)) {
            // A Photo-size page has no margin, so the ink reaches every edge.
            QVERIFY(left <= tolerance && top <= tolerance && right <= tolerance && bottom <= tolerance);
            return;
        }
        // Half an inch is 36 points.
        for (double margin : {left, top, right, bottom})
            QVERIFY2(margin >= 36 - tolerance, qPrintable(QStringLiteral("margin %1").arg(margin)));
        QVERIFY(std::abs(left - right) <= tolerance);
        QVERIFY(std::abs(top - bottom) <= tolerance);
        // Example: a 400×300 picture on a landscape A4 page has a room of 770×523, so the scale is
        // min(1.925, 1.743) = 1.743. Its width is then about 697, which leaves side margins of
        // about 72 and top and bottom margins of 36.
        QVERIFY2(std::min(left, top) <= 36 + tolerance, "the picture does not fill the room inside the margin");
    }

    // The one PDF of a batch of real photos: every page A4, turned as its photo, each
    // holding its photo's picture; named as asked.
    void onePdfOfPhotos()
    {
        // Real HEIC files found under the test photos folder.
        const QStringList photos{kTestPhotos + QStringLiteral("immich/IMG_2682.heic"),
                                 kTestPhotos + QStringLiteral("metadata-extractor/IMG_2927.HEIC")};
        BatchPlan plan;
        plan.settings.format = OutputFormat::OnePdf;
        plan.settings.pageSize = PageSize::A4;
        // The longer side is scaled to 800, which is checked for every page below.
        plan.settings.maxSide = 800;
        plan.settings.outputDir = Local(work->path());
        plan.settings.onePdfName = "Trip to the sea";
        for (const QString &photo : photos)
            plan.photos << Local(photo);
        // Output paths are planned before the run; with one PDF, every photo gets the same path.
        plan.outputs = PlanOutputs(plan.photos, plan.settings);
        const BatchTotals totals = RunBatch(plan, {}, {});
        QCOMPARE(totals.converted, 2);
        const QString pdf = Path(QStringLiteral("Trip to the sea.pdf"));
        // Nothing else is written: no output file for each photo and no leftover temporary files.
        QCOMPARE(Entries(work->path()), QStringList{"Trip to the sea.pdf"});
        const QList<QSizeF> pages = PdfReader::PageSizes(pdf);
        QCOMPARE(pages.size(), 2);
        const QList<PdfReader::ImageRow> images = PdfReader::Images(pdf);
        QCOMPARE(images.size(), 2);
        for (int index = 0; index < 2; ++index) {
            // The orientation is judged from the embedded picture's dimensions.
            const bool landscape = images[index].width > images[index].height;
            QCOMPARE(pages[index], landscape ? QSizeF(842, 595) : QSizeF(595, 842));
            QCOMPARE(std::max(images[index].width, images[index].height), 800);
        }
    }

    void onePdfNames_data()
    {
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("file");
        // With no name asked, the PDF takes the first photo's stem.
        QTest::newRow("not asked") << QByteArray() << QByteArray("first.pdf");
        QTest::newRow("plain") << QByteArray("Holiday") << QByteArray("Holiday.pdf");
        QTest::newRow("with its extension") << QByteArray("Holiday.PDF") << QByteArray("Holiday.pdf");
        QTest::newRow("dots kept") << QByteArray("Trip.2024") << QByteArray("Trip.2024.pdf");
        // Slashes become underscores, so the file cannot leave the output folder; dots and spaces
        // stay.
        QTest::newRow("separators") << QByteArray("../up/and away") << QByteArray(".._up_and away.pdf");
        QTest::newRow("blanks around") << QByteArray("  Sea  ") << QByteArray("Sea.pdf");
        // A name that trims to nothing falls back to the first photo's stem, and so do ".." and a
        // bare ".pdf" below.
        QTest::newRow("only blanks") << QByteArray("   ") << QByteArray("first.pdf");
        QTest::newRow("dot dot") << QByteArray("..") << QByteArray("first.pdf");
        QTest::newRow("only the extension") << QByteArray(".pdf") << QByteArray("first.pdf");
        // Bytes that are not valid UTF-8 pass through unchanged.
        QTest::newRow("not UTF-8") << QByteArray("Caf\xE9") << QByteArray("Caf\xE9.pdf");
    }

    // The name lands in the output folder, whatever the name holds, and every photo of the
    // batch names that one file.
    void onePdfNames()
    {
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, file);
        ConvertSettings settings;
        settings.format = OutputFormat::OnePdf;
        settings.outputDir = "/out";
        settings.onePdfName = asked;
        const QList<QByteArray> outputs = PlanOutputs({"/in/first.heic", "/in/second.heic"}, settings);
        // Both photos map to one path, so the run writes every page into a single file.
        QCOMPARE(outputs, (QList<QByteArray>{"/out/" + file, "/out/" + file}));
    }

    // Without an output folder the named PDF goes beside the first photo.
    void namedPdfBesideTheFirstPhoto()
    {
        ConvertSettings settings;
        settings.format = OutputFormat::OnePdf;
        settings.onePdfName = "Album";
        // With no output folder set, the PDF goes to the first photo's folder, /card, even though
        // the second photo lives elsewhere.
        QCOMPARE(PlanOutputs({"/card/a.heic", "/other/b.heic"}, settings),
                 (QList<QByteArray>{"/card/Album.pdf", "/card/Album.pdf"}));
    }
};

QTEST_GUILESS_MAIN(TestPaper)
#include "tst_paper.moc"
