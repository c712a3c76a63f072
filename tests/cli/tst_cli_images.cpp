// pixvane-convert --all-images and --depth on the shared test photos: every image of a file
// named in the file's order and held to libheif's decode of that image, PDF pages, depth
// maps, names that collide, and single-image files left as they were.
#include "tests/convert/Fixtures.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/corvex/PngReadBack.h"
#include "tests/support/ConvertProgram.h"
#include "tests/support/TestPhotos.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

namespace {

// The page sizes pdfinfo reports, "W x H" in points, page by page.
QStringList PageSizes(const QString &pdf)
{
    // Passing -f and -l makes pdfinfo print a "Page N size:" line for each page from 1 to 1000,
    // rather than one size for the first page only, so the result has one entry per page, in page
    // order.
    const QString info =
        QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                          QStringLiteral("-l"), QStringLiteral("1000"), pdf}));
    QStringList sizes;
    // MultilineOption lets ^ match at the start of every line of pdfinfo's output, and the two
    // groups capture the whole-number width and height, which are joined back as "W x H".
    const QRegularExpression page(QStringLiteral("^Page +\\d+ size: +(\\d+) x (\\d+) pts"),
                                  QRegularExpression::MultilineOption);
    for (auto match = page.globalMatch(info); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        sizes << next.captured(1) + QStringLiteral(" x ") + next.captured(2);
    }
    return sizes;
}

// Copies a shared test photo to a new name, removing any file already there first, because
// QFile::copy refuses to overwrite an existing file; it returns false if the copy fails.
bool Copy(const QString &photo, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(kTestPhotos + photo, to);
}

} // namespace

// Each conversion runs as a separate program, and every run is given m_home's path as its second
// argument to RunConvert; m_home lives for the whole test case.
class TestCliImages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    // Runs once before every test below, and stops the tests early if the test photos or the
    // temporary home are not available.
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(m_home.isValid());
    }

    // Every image as a PNG named NAME-1.png, NAME-2.png, ... in the file's order, each of
    // them libheif's decode of that top-level image; no NAME.png.
    void everyImageNamedInOrder_data()
    {
        // The photo is a path under kTestPhotos, and count is how many top-level images the output
        // must hold.
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("count");
        QTest::newRow("collection, primary second") << "pillow_heif/zPug_3.heic" << 3;
        QTest::newRow("three with thumbnails") << "pillow_heif/alpha_3_2.heic" << 3;
        QTest::newRow("pair of one-tile grids") << "pillow_heif/pug_2_0.heic" << 2;
        QTest::newRow("pair with alpha") << "pillow_heif/rgb8_128_128_2_1.heic" << 2;
        QTest::newRow("pair, 150 x 128") << "pillow_heif/rgb8_150_128_2_1.heic" << 2;
        QTest::newRow("libheif's example") << "libheif/example.heic" << 2;
        QTest::newRow("sequence with a track") << "heic2any/14.heic" << 4;
        QTest::newRow("stereo pair") << "pillow_heif/spatial_photo.heic" << 2;
    }

    // For zPug_3.heic with count 3, the expected entries are zPug_3-1.png, zPug_3-2.png and
    // zPug_3-3.png, compared as a whole list, so a stray zPug_3.png or a missing image fails.
    void everyImageNamedInOrder()
    {
        QFETCH(QString, photo);
        QFETCH(int, count);
        QTemporaryDir out;
        const ConvertFinished run =
            RunConvert({QStringLiteral("--all-images"), QStringLiteral("-f"), QStringLiteral("png"),
                        QStringLiteral("-o"), out.path(), kTestPhotos + photo},
                       m_home.path());
        QCOMPARE(run.exitCode, 0);
        const QString stem = QFileInfo(photo).completeBaseName();
        QStringList expected;
        for (int index = 1; index <= count; ++index)
            expected << QStringLiteral("%1-%2.png").arg(stem).arg(index);
        QCOMPARE(Entries(out.path()), expected);
        // The summary counts the file once but reports its images, so "1 converted (3 images), 0
        // failed" for a three-image file; the whole error text is shown if it is missing.
        QVERIFY2(run.errors.contains(QStringLiteral("1 converted (%1 images), 0 failed").arg(count)),
                 qPrintable(run.errors));
        for (int index = 1; index <= count; ++index) {
            // expected is indexed from 0 while the images are numbered from 1, so the PNG for
            // image index is at index - 1, and the same 1-based index selects the reference image.
            const DecodedPng png = ReadPng(Local(out.filePath(expected[index - 1])).toStdString());
            QVERIFY(png.ok);
            const HeifPlane reference =
                DecodeTopLevelImage(Local(kTestPhotos + photo).toStdString(), index, png.channels == 1);
            QVERIFY(!reference.samples.empty());
            QCOMPARE(png.width, reference.width);
            QCOMPARE(png.height, reference.height);
            QCOMPARE(png.channels, reference.channels);
            // The samples must match exactly, with no tolerance, and the failing file name is
            // printed.
            QVERIFY2(png.samples == reference.samples, qPrintable(expected[index - 1]));
        }
    }

    // One PDF per photo holds a page per image, the one PDF every image of every photo.
    void pagePerImage_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<QStringList>("pdfs");
        // The pages of all PDFs are listed one after another, in the order the pdfs column names
        // them.
        QTest::addColumn<QStringList>("pages"); // of every PDF in turn
        QTest::newRow("one per photo, sequence")
            << "pdf-each" << QStringList{"heic2any/14.heic"} << QStringList{"14.pdf"}
            << QStringList{"1280 x 720", "1280 x 720", "1280 x 720", "1280 x 720"};
        QTest::newRow("one per photo, sizes differ")
            << "pdf-each" << QStringList{"pillow_heif/zPug_3.heic"} << QStringList{"zPug_3.pdf"}
            << QStringList{"64 x 64", "64 x 64", "96 x 64"};
        // With "pdf", every photo goes into one file named after the first photo, so 3 + 1 + 2
        // images give six pages; the last pair shows a 150 x 128 image followed by a 128 x 150
        // one.
        QTest::newRow("one for all") << "pdf"
                                     << QStringList{"pillow_heif/zPug_3.heic", "pillow_heif/pug.heic",
                                                    "pillow_heif/rgb8_150_128_2_1.heic"}
                                     << QStringList{"zPug_3.pdf"}
                                     << QStringList{"64 x 64",     "64 x 64",   "96 x 64",
                                                    "4032 x 3024", "150 x 128", "128 x 150"};
    }

    void pagePerImage()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, photos);
        QFETCH(QStringList, pdfs);
        QFETCH(QStringList, pages);
        QTemporaryDir out;
        QStringList arguments{QStringLiteral("--all-images"), QStringLiteral("-f"), format, QStringLiteral("-o"),
                              out.path()};
        // Photos are appended in the column's order, which sets the page order checked below.
        for (const QString &photo : photos)
            arguments << kTestPhotos + photo;
        QCOMPARE(RunConvert(arguments, m_home.path()).exitCode, 0);
        QCOMPARE(Entries(out.path()), pdfs);
        QStringList sizes;
        for (const QString &pdf : pdfs)
            sizes << PageSizes(out.filePath(pdf));
        QCOMPARE(sizes, pages);
    }

    // Extra files take part in the batch's names: a photo called like an image of a burst,
    // or like a depth map, and the burst's or the depth map's name gets " (2)".
    void namesCollide_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Pairs are read two at a time; an odd last element has no destination and is skipped by
        // the loop.
        QTest::addColumn<QStringList>("copies"); // test photo, name in the folder, ...
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("sizes"); // of the outputs, in the same order, which photo's they are
        // a.heic is a three-image burst and a-1.heic a single photo; the photo keeps a-1.jpg
        // (451x461), and the burst's first image becomes "a-1 (2).jpg".
        QTest::newRow("photo a-1 beside burst a")
            << QStringList{"--all-images"}
            << QStringList{"pillow_heif/zPug_3.heic", "a.heic", "libheif/rainbow-451x461.heic", "a-1.heic"}
            << QStringList{"a-1 (2).jpg", "a-1.jpg", "a-2.jpg", "a-3.jpg"}
            << QStringList{"64x64", "451x461", "64x64", "96x64"};
        // p.heic has a depth map and p-depth.heic is a plain photo; without --all-images only its
        // first image is written, as p-depth.png (150x128), so the depth map of p takes "p-depth
        // (2).png".
        QTest::newRow("photo p-depth beside p with depth, PNG")
            << QStringList{"--depth", "-f", "png"}
            << QStringList{"libvips/Example1.heic", "p.heic", "pillow_heif/rgb8_150_128_2_1.heic", "p-depth.heic"}
            << QStringList{"p-depth (2).png", "p-depth.png", "p.png"} << QStringList{"576x768", "150x128", "3024x4032"};
        // With the default JPEG output, the photo becomes p-depth.jpg while the depth map is still
        // a PNG, so the two names differ by extension and neither gets " (2)".
        QTest::newRow("depth map beside a JPEG of the same stem")
            << QStringList{"--depth"}
            << QStringList{"libvips/Example1.heic", "p.heic", "pillow_heif/rgb8_150_128_2_1.heic", "p-depth.heic"}
            << QStringList{"p-depth.jpg", "p-depth.png", "p.jpg"} << QStringList{"150x128", "576x768", "3024x4032"};
    }

    void namesCollide()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, copies);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, sizes);
        QTemporaryDir in;
        QTemporaryDir out;
        // Every test photo is copied under its new name into one input folder, and that folder is
        // then converted as a single batch.
        for (qsizetype at = 0; at + 1 < copies.size(); at += 2)
            QVERIFY(Copy(copies[at], in.filePath(copies[at + 1])));
        const ConvertFinished run =
            RunConvert(arguments + QStringList{QStringLiteral("-o"), out.path(), in.path()}, m_home.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Entries(out.path()), outputs);
        QStringList found;
        for (const QString &output : outputs) {
            // QImageReader reads only the header for the size; an unreadable file gives -1 x -1
            // and so fails the comparison.
            const QSize size = QImageReader(out.filePath(output)).size();
            found << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        }
        QCOMPARE(found, sizes);
    }

    // A file of one image gives NAME.ext as without the choices, byte for byte; one with
    // several gives no NAME.ext; a photo without a depth map gives no depth file.
    void singleImageUnchanged_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("phone photo, JPEG") << "pillow_heif/pug.heic"
                                           << "jpg"
                                           << "jpg";
        QTest::newRow("turned phone photo, PNG") << "libvips/Example1.heic"
                                                 << "png"
                                                 << "png";
        QTest::newRow("phone photo, WebP") << "pillow_heif/pug.heic"
                                           << "webp"
                                           << "webp";
        // "pdf-each" writes files ending in .pdf, which is why the extension is a column of its
        // own.
        QTest::newRow("phone photo, PDF") << "libvips/Example1.heic"
                                          << "pdf-each"
                                          << "pdf";
    }

    void singleImageUnchanged()
    {
        QFETCH(QString, photo);
        QFETCH(QString, format);
        QFETCH(QString, extension);
        QTemporaryDir plain;
        QTemporaryDir all;
        // The same photo is converted twice into separate folders, once plainly and once with
        // --all-images, so the two results can be compared.
        QCOMPARE(RunConvert({QStringLiteral("-f"), format, QStringLiteral("-o"), plain.path(), kTestPhotos + photo},
                            m_home.path())
                     .exitCode,
                 0);
        QCOMPARE(RunConvert({QStringLiteral("--all-images"), QStringLiteral("-f"), format, QStringLiteral("-o"),
                             all.path(), kTestPhotos + photo},
                            m_home.path())
                     .exitCode,
                 0);
        const QString name = QFileInfo(photo).completeBaseName() + QLatin1Char('.') + extension;
        QCOMPARE(Entries(all.path()), QStringList{name});
        const QByteArray expected = ReadFile(plain.filePath(name));
        // Checking that the plain output is non-empty keeps two empty reads from passing the
        // comparison below.
        QVERIFY(!expected.isEmpty());
        // A PDF carries the time it was made: its pages are compared instead.
        if (extension == QLatin1String("pdf"))
            QCOMPARE(PageSizes(all.filePath(name)), PageSizes(plain.filePath(name)));
        else
            QVERIFY(ReadFile(all.filePath(name)) == expected);
    }

    // The depth map beside the photo: grey, of the map's depth, turned with the photo and
    // scaled with it when a longest side is asked.
    void depthMap_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Example1 is stored turned a quarter, so its depth map is expected upright at 576 x 768.
        QTest::newRow("iPhone 7 Plus, turned a quarter") << "libvips/Example1.heic" << QStringList{} << 576 << 768;
        QTest::newRow("iPhone 13 Pro") << "pillow_heif/pug.heic" << QStringList{} << 768 << 576;
        // With the longest side at 200, the 576 x 768 map scales to 576 * 200 / 768 = 150 by 200.
        QTest::newRow("longest side 200") << "libvips/Example1.heic" << QStringList{"--max-size", "200"} << 150 << 200;
    }

    void depthMap()
    {
        QFETCH(QString, photo);
        QFETCH(QStringList, more);
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir out;
        QCOMPARE(RunConvert(QStringList{QStringLiteral("--depth"), QStringLiteral("-o"), out.path()} + more
                                + QStringList{kTestPhotos + photo},
                            m_home.path())
                     .exitCode,
                 0);
        const QString stem = QFileInfo(photo).completeBaseName();
        // --depth adds STEM-depth.png beside the photo's own output, which here uses the default
        // JPEG format.
        QCOMPARE(Entries(out.path()), (QStringList{stem + "-depth.png", stem + ".jpg"}));
        const DecodedPng png = ReadPng(Local(out.filePath(stem + "-depth.png")).toStdString());
        QVERIFY(png.ok);
        QCOMPARE(png.channels, 1);
        const HeifPlane depth = DecodeDepthImage(Local(kTestPhotos + photo).toStdString());
        // A map with more than 8 bits per sample must be written as a 16-bit PNG, and any other
        // map as 8-bit.
        QCOMPARE(png.bitDepth, depth.bits > 8 ? 16 : 8);
        QCOMPARE(png.width, width);
        QCOMPARE(png.height, height);
    }

    // zPug_3.heic has no depth map, so --depth must add nothing beside the JPEG.
    void depthMapOnlyWhereThere()
    {
        QTemporaryDir out;
        QCOMPARE(RunConvert({QStringLiteral("--depth"), QStringLiteral("-o"), out.path(),
                             kTestPhotos + "pillow_heif/zPug_3.heic"},
                            m_home.path())
                     .exitCode,
                 0);
        QCOMPARE(Entries(out.path()), QStringList{"zPug_3.jpg"});
    }

    void notWithWatch()
    {
        const ConvertFinished run =
            RunConvert({QStringLiteral("--all-images"), QStringLiteral("--watch"), m_home.path()}, m_home.path());
        // Exit code 2 together with the message shows that --all-images and --watch are refused as
        // a pair.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.errors.contains(QStringLiteral("not with --all-images")));
    }
};

// The class is declared in this .cpp, so its moc output is included at the end, and it runs under
// QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestCliImages)
#include "tst_cli_images.moc"
