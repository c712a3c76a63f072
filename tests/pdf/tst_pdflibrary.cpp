/*
 * Checks the PDF library's photo pages from start to end: ReadJpegInfo parses JPEG headers,
 * AddPhotoPage and SaveToFile build and write pages, and poppler's tools in PdfReader read the
 * result back. The helpers in the anonymous namespace change JPEG bytes in place (JFIF density,
 * split or damaged ICC chunks), so one generated photo covers many header cases. Each test
 * function gets a fresh temporary folder from init. StartDocument must run before pages are added,
 * so that page counts and page sizes cover the photos alone.
 */
#include "pdf/JpegInfo.h"
#include "pdf/PdfLibrary.h"
#include "pdf/PhotoPage.h"
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QTest>

using namespace Fixtures;

namespace {

// Walks the marker segments from just after the two-byte start-of-image marker and returns the
// offset of the first segment whose marker and payload prefix both match, or -1. Each step reads
// the big-endian length, which counts its own two bytes but not the marker, so an APP0 at offset 2
// with length 16 moves the walk to offset 20. The walk stops at start-of-scan, because
// entropy-coded data follows it and has no lengths to step over.
qsizetype FindSegment(const QByteArray &jpeg, const QByteArray &marker, const QByteArray &signature)
{
    // The bound keeps the marker and its two length bytes inside the array.
    for (qsizetype pos = 2; pos + 4 < jpeg.size();) {
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        if (jpeg.mid(pos, 2) == marker && jpeg.mid(pos + 4, signature.size()) == signature)
            return pos;
        if (uchar(jpeg[pos + 1]) == 0xDA)
            break;
        pos += 2 + length;
    }
    return -1;
}

// Builds one marker segment. The length field counts its own two bytes, so a 100-byte payload is
// written with length 102, high byte first.
QByteArray Segment(char marker, const QByteArray &payload)
{
    QByteArray segment(1, '\xFF');
    segment += marker;
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return segment + payload;
}

// The explicit size keeps the terminating zero that the ICC chunk header needs; the plain C-string
// constructor would stop before it.
const QByteArray kIccSignature("ICC_PROFILE\0", 12);

// The same JPEG with its ICC profile in two APP2 chunks, stored second chunk first.
QByteArray WithProfileInTwoChunks(const QByteArray &jpeg)
{
    const qsizetype at = FindSegment(jpeg, "\xFF\xE2", kIccSignature);
    if (at < 0)
        return {};
    const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    // The profile data starts after the marker, the length, the 12-byte signature and the sequence
    // and count bytes, hence 4 + 14 past the marker. Its size is the segment length minus the two
    // length bytes and those 14 header bytes.
    const QByteArray profile = jpeg.mid(at + 4 + 14, length - 2 - 14);
    const qsizetype half = profile.size() / 2;
    // The two bytes after the signature are this chunk's sequence number and the chunk count, here
    // 1 of 2 and 2 of 2.
    const QByteArray first = Segment('\xE2', kIccSignature + QByteArray("\x01\x02", 2) + profile.left(half));
    const QByteArray second = Segment('\xE2', kIccSignature + QByteArray("\x02\x02", 2) + profile.mid(half));
    // The original single segment is cut out whole, from its marker to the end of its declared
    // length, and the two new ones take its place.
    return jpeg.left(at) + second + first + jpeg.mid(at + 2 + length);
}

// The same JPEG whose ICC profile declares a size its data does not have.
QByteArray WithBrokenProfileLength(QByteArray jpeg)
{
    const qsizetype at = FindSegment(jpeg, "\xFF\xE2", kIccSignature);
    if (at >= 0)
        jpeg[at + 4 + 14 + 2] = char(jpeg[at + 4 + 14 + 2] + 1);
    return jpeg;
}

QByteArray WithJfifUnits(QByteArray jpeg, int units, int density)
{
    // The offsets follow the JFIF APP0 layout after start-of-image: marker and length at 2 to 5,
    // identifier at 6 to 10, version at 11 and 12, then the units byte at 13 and the two 16-bit
    // densities at 14 and 16. Units 1 means dots per inch and 2 means dots per centimetre.
    jpeg[13] = char(units);
    qToBigEndian<quint16>(quint16(density), jpeg.data() + 14);
    qToBigEndian<quint16>(quint16(density), jpeg.data() + 16);
    return jpeg;
}

QByteArray GrayJpeg(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(128);
    // 2835 dots per metre times 0.0254 is about 72.01 dots per inch; the gray row expects it read
    // back as exactly 72.
    image.setDotsPerMeterX(2835); // 72 dpi
    image.setDotsPerMeterY(2835);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg");
    return bytes;
}

} // namespace

// The tests write their inputs and outputs into the folder held by work, which init replaces
// before each test function.
class TestPdfLibrary : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString Path(const QString &name) const { return work->filePath(name); }

    // A new library with one selected document that has lost its placeholder page.
    static int StartDocument(PdfLibrary &pdf)
    {
        const int document = pdf.NewDocument();
        pdf.SelectDocument(document);
        // A new document starts with one placeholder page. Deleting it leaves zero pages, so later
        // counts and sizes belong to the photos alone.
        pdf.DeletePages(1, 1);
        return document;
    }

private slots:
    void init()
    {
        // Runs before each test function, so no file from one test is seen by the next.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    void readJpegInfo_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("components");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("profile");

        // One Display P3 photo serves all the profile rows, so the expected profile is the one
        // QColorSpace produces for P3.
        const QByteArray p3 = Jpeg(QSize(60, 40), 72, QColorSpace::DisplayP3);
        QTest::newRow("72-dpi") << Jpeg(QSize(60, 40), 72) << true << QSize(60, 40) << 3 << 72.0 << false;
        QTest::newRow("300-dpi") << Jpeg(QSize(60, 40), 300) << true << QSize(60, 40) << 3 << 300.0 << false;
        QTest::newRow("no-density") << Jpeg(QSize(60, 40), 0) << true << QSize(60, 40) << 3 << 0.0 << false;
        // 100 dots per centimetre is 100 × 2.54 = 254 dots per inch.
        QTest::newRow("dots-per-cm") << WithJfifUnits(Jpeg(QSize(60, 40)), 2, 100) << true << QSize(60, 40) << 3
                                     << 254.0 << false;
        // Overwriting the four identifier bytes at offsets 6 to 9 hides the JFIF header. The 300
        // dpi written into it must then be ignored and read as 0, while the frame is still read.
        QTest::newRow("no-jfif-header") << WithJfifUnits(Jpeg(QSize(60, 40)), 1, 300).replace(6, 4, "XXXX") << true
                                        << QSize(60, 40) << 3 << 0.0 << false;
        QTest::newRow("icc-profile") << p3 << true << QSize(60, 40) << 3 << 72.0 << true;
        QTest::newRow("icc-in-two-chunks") << WithProfileInTwoChunks(p3) << true << QSize(60, 40) << 3 << 72.0 << true;
        // A profile whose declared size disagrees with its data is dropped, but the image itself
        // stays valid.
        QTest::newRow("icc-wrong-length") << WithBrokenProfileLength(p3) << true << QSize(60, 40) << 3 << 72.0 << false;
        QTest::newRow("gray") << GrayJpeg(QSize(30, 20)) << true << QSize(30, 20) << 1 << 72.0 << false;
        QTest::newRow("png") << Png(QSize(60, 40)) << false << QSize() << 0 << 0.0 << false;
        // Only the first 30 bytes remain, so no frame size can be read and the data is rejected.
        QTest::newRow("cut-before-frame") << p3.left(30) << false << QSize() << 0 << 0.0 << false;
        QTest::newRow("empty") << QByteArray() << false << QSize() << 0 << 0.0 << false;
    }
    void readJpegInfo()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, valid);
        QFETCH(QSize, size);
        QFETCH(int, components);
        QFETCH(double, dpi);
        QFETCH(bool, profile);
        // An empty optional marks bytes that are not a usable JPEG. The other fields are checked
        // only when a value came back.
        const std::optional<JpegInfo> info = ReadJpegInfo(jpeg);
        QCOMPARE(info.has_value(), valid);
        if (!info)
            return;
        QCOMPARE(QSize(info->width, info->height), size);
        QCOMPARE(info->components, components);
        QCOMPARE(info->horizontalDpi, dpi);
        QCOMPARE(info->verticalDpi, dpi);
        QCOMPARE(!info->iccProfile.isEmpty(), profile);
        if (profile) // the whole profile, chunks joined in their numbered order
            QCOMPARE(info->iccProfile, QColorSpace(QColorSpace::DisplayP3).iccProfile());
    }

    // Page = pixels / dpi x 72 points, and the photo covers all of it.
    void pageSize_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<double>("ppi");
        // Without a density the page uses 72 dpi, so points equal pixels: 4032 x 3024 pixels give
        // 4032 x 3024 points.
        QTest::newRow("no-density") << Jpeg(QSize(4032, 3024), 0) << QSizeF(4032, 3024) << 72.0;
        // 4032 / 300 × 72 = 967.68 and 3024 / 300 × 72 = 725.76.
        QTest::newRow("300-dpi") << Jpeg(QSize(4032, 3024), 300) << QSizeF(967.68, 725.76) << 300.0;
        QTest::newRow("96-dpi") << Jpeg(QSize(96, 48), 96) << QSizeF(72, 36) << 96.0;
        // 16320 points is about 226 inches, more than 200, and the row expects the height kept as
        // it is rather than clamped.
        QTest::newRow("beyond-200-inches") << Jpeg(QSize(200, 16320), 0) << QSizeF(200, 16320) << 72.0;
    }
    void pageSize()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QSizeF, points);
        QFETCH(double, ppi);
        QVERIFY(WriteFile(Path("photo.jpg"), jpeg));
        PdfLibrary pdf;
        StartDocument(pdf);
        QVERIFY(AddPhotoPage(pdf, Path("photo.jpg")));
        QVERIFY(pdf.SaveToFile(Path("out.pdf")));

        const QList<QSizeF> sizes = PdfReader::PageSizes(Path("out.pdf"));
        QCOMPARE(sizes.size(), 1);
        // pdfinfo prints sizes rounded to a few decimals, so a tolerance of 0.005 points absorbs
        // that rounding.
        QVERIFY2(qAbs(sizes[0].width() - points.width()) < 0.005 && qAbs(sizes[0].height() - points.height()) < 0.005,
                 qPrintable(QStringLiteral("%1 x %2").arg(sizes[0].width()).arg(sizes[0].height())));
        const QList<PdfReader::ImageRow> images = PdfReader::Images(Path("out.pdf"));
        QCOMPARE(images.size(), 1);
        // The embedded image's resolution, rounded, must match the JPEG's density; this only holds
        // if the image spans exactly the page.
        QCOMPARE(qRound(images[0].xPpi), qRound(ppi));
        QCOMPARE(qRound(images[0].yPpi), qRound(ppi));
    }

    // The pages keep their order, and each holds the JPEG's own bytes, with its profile.
    void embedsJpegsAsTheyAre()
    {
        const QList<QByteArray> jpegs = {Jpeg(QSize(300, 200), 72, QColorSpace::DisplayP3), Jpeg(QSize(100, 400), 72),
                                         GrayJpeg(QSize(50, 60))};
        PdfLibrary pdf;
        StartDocument(pdf);
        for (qsizetype index = 0; index < jpegs.size(); ++index) {
            const QString path = Path(QStringLiteral("p%1.jpg").arg(index));
            QVERIFY(WriteFile(path, jpegs[index]));
            QVERIFY(AddPhotoPage(pdf, path));
            QVERIFY(QFile::remove(path)); // the document holds its own copy
        }
        QVERIFY(pdf.SaveToFile(Path("out.pdf")));

        // Each page takes its JPEG's pixel size in points, because all three photos are 72 dpi.
        QCOMPARE(PdfReader::PageSizes(Path("out.pdf")), QList<QSizeF>({{300, 200}, {100, 400}, {50, 60}}));
        const QList<PdfReader::ImageRow> images = PdfReader::Images(Path("out.pdf"));
        QCOMPARE(images.size(), 3);
        // pdfimages must report the P3 photo as icc, which shows its profile was attached, and the
        // other two as plain device spaces.
        const QStringList colours = {"icc", "rgb", "gray"};
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(images[index].page, index + 1);
            QCOMPARE(images[index].encoding, QStringLiteral("jpeg"));
            QCOMPARE(images[index].colour, colours[index]);
        }
        // The DCT streams pulled out by pdfimages -j must match the inputs byte for byte and in
        // page order, which shows nothing was re-encoded.
        QCOMPARE(PdfReader::JpegStreams(Path("out.pdf"), Path("streams")), jpegs);
    }

    void malformedProfileFallsBackToDeviceColours()
    {
        // Raising the profile's declared size makes the profile unusable, and the image must then
        // be written as plain RGB.
        QVERIFY(WriteFile(Path("photo.jpg"), WithBrokenProfileLength(Jpeg(QSize(64, 48), 72, QColorSpace::DisplayP3))));
        PdfLibrary pdf;
        StartDocument(pdf);
        QVERIFY(AddPhotoPage(pdf, Path("photo.jpg")));
        QVERIFY(pdf.SaveToFile(Path("out.pdf")));
        const QList<PdfReader::ImageRow> images = PdfReader::Images(Path("out.pdf"));
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].colour, QStringLiteral("rgb"));
    }

    void placeholderPage()
    {
        QVERIFY(WriteFile(Path("photo.jpg"), Jpeg(QSize(80, 60))));
        PdfLibrary pdf;
        const int document = pdf.NewDocument();
        QVERIFY(document > 0);
        QVERIFY(pdf.SelectDocument(document));
        QCOMPARE(pdf.SelectedDocument(), document);
        // A new document that is selected already counts its placeholder page.
        QCOMPARE(pdf.PageCount(), 1);
        QVERIFY(AddPhotoPage(pdf, Path("photo.jpg")));
        QCOMPARE(pdf.PageCount(), 2);
        QVERIFY(!pdf.DeletePages(2, 1)); // drawn on: libharu cannot take it back
        // A range that runs past the last page is refused as a whole, so the count stays at 2.
        QVERIFY(!pdf.DeletePages(1, 5));
        QCOMPARE(pdf.PageCount(), 2);

        // Kept, the placeholder is written as an empty A4 page before the photo.
        QVERIFY(pdf.SaveToFile(Path("kept.pdf")));
        const QList<QSizeF> kept = PdfReader::PageSizes(Path("kept.pdf"));
        QCOMPARE(kept.size(), 2);
        // A4 is about 595.28 points wide, which rounds to 595.
        QCOMPARE(qRound(kept[0].width()), 595);
        QCOMPARE(kept[1], QSizeF(80, 60));

        // Removing the selected document clears the selection. After that the page count reads 0
        // and saving has nothing to write.
        QVERIFY(pdf.RemoveDocument(document));
        QCOMPARE(pdf.SelectedDocument(), 0);
        QCOMPARE(pdf.PageCount(), 0);
        QVERIFY(!pdf.SaveToFile(Path("none.pdf")));
    }

    void unreadableImageLeavesNoPage_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::newRow("png") << Png(QSize(20, 20));
        QTest::newRow("truncated-jpeg") << Jpeg(QSize(20, 20)).left(100);
        // A null array writes no file, so this row tries a path that does not exist.
        QTest::newRow("missing") << QByteArray();
    }
    void unreadableImageLeavesNoPage()
    {
        QFETCH(QByteArray, content);
        if (!content.isNull())
            QVERIFY(WriteFile(Path("bad.jpg"), content));
        QVERIFY(WriteFile(Path("good.jpg"), Jpeg(QSize(30, 20))));
        PdfLibrary pdf;
        StartDocument(pdf);
        QVERIFY(!AddPhotoPage(pdf, Path("bad.jpg")));
        // The failed add leaves the document at zero pages, since StartDocument already deleted
        // the placeholder.
        QCOMPARE(pdf.PageCount(), 0);
        QVERIFY(AddPhotoPage(pdf, Path("good.jpg"))); // the document stays usable
        QVERIFY(pdf.SaveToFile(Path("out.pdf")));
        QCOMPARE(PdfReader::PageSizes(Path("out.pdf")), QList<QSizeF>({{30, 20}}));
    }

    void saveReplacesOnlyWithACompleteFile()
    {
        QVERIFY(WriteFile(Path("photo.jpg"), Jpeg(QSize(30, 20))));
        QVERIFY(WriteFile(Path("out.pdf"), "an older PDF"));
        // A folder with the target's name must make the save fail and must be left in place.
        QVERIFY(QDir(work->path()).mkdir("taken.pdf"));
        PdfLibrary pdf;
        StartDocument(pdf);
        QVERIFY(AddPhotoPage(pdf, Path("photo.jpg")));

        QVERIFY(!pdf.SaveToFile(Path("missing-folder/out.pdf")));
        QVERIFY(!pdf.SaveToFile(Path("taken.pdf")));
        QVERIFY(QFileInfo(Path("taken.pdf")).isDir());
        // Neither failed save may leave a temporary or partial file behind, and the older out.pdf
        // must still be there.
        QCOMPARE(Entries(work->path()), QStringList({"out.pdf", "photo.jpg", "taken.pdf"}));

        QVERIFY(pdf.SaveToFile(Path("out.pdf")));
        // A successful save replaces out.pdf without leaving a side file next to it.
        QCOMPARE(Entries(work->path()), QStringList({"out.pdf", "photo.jpg", "taken.pdf"}));
        QCOMPARE(PdfReader::PageSizes(Path("out.pdf")), QList<QSizeF>({{30, 20}}));
        // The saved file must be readable by other users.
        QVERIFY(QFile::permissions(Path("out.pdf")) & QFileDevice::ReadOther);
    }
};

QTEST_GUILESS_MAIN(TestPdfLibrary)
#include "tst_pdflibrary.moc"
