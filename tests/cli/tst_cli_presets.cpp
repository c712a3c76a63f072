// pixvane-convert --preset on a real phone photo: each preset's outputs have its
// properties, read back with exiftool, ImageMagick and poppler, and options given beside
// a preset win over it.
#include "tests/convert/Fixtures.h"
#include "tests/pdf/PdfReader.h"
#include "tests/support/ConvertProgram.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

namespace {

// An iPhone grid photo in Display P3, 4032 x 3024, with a GPS position.
const QString kPhoto = QStringLiteral("exifr/heic-iphone.heic");

// Names a file's format from its leading bytes: the JPEG start-of-image plus a marker, the
// eight-byte PNG signature, the AVIF ftyp brand at offset 4, the RIFF and WEBP pair, or %PDF-.
QString KindOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.mid(4, 8) == "ftypavif")
        return QStringLiteral("avif");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    return QStringLiteral("unknown");
}

// ImageMagick's estimate of a JPEG's quality from its quantisation tables.
int JpegQuality(const QString &path)
{
    // identify prints the estimate as text for %Q. After trimming, toInt gives 0 when the text is
    // not a number.
    return QString::fromLatin1(Run("identify", {"-format", "%Q", path})).trimmed().toInt();
}

} // namespace

class TestCliPresets : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    // Holds the source photo's tags, read once so that every row can compare its date taken. The
    // checks in initTestCase make sure the location and colour checks below have something to
    // lose.
    QJsonObject m_photoTags;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(work.isValid());
        m_photoTags = ExifTool(kTestPhotos + kPhoto);
        QVERIFY(m_photoTags.contains("EXIF:DateTimeOriginal"));
        QVERIFY(m_photoTags.contains("EXIF:GPSLatitude"));
        QCOMPARE(m_photoTags.value("ICC_Profile:ProfileDescription").toString(), QStringLiteral("Display P3"));
    }

    void presetsGiveTheirOutputs_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("longest"); // of the picture; 0 for a PDF
        QTest::addColumn<int>("quality"); // of a JPEG; 0: not looked at
        QTest::addColumn<qint64>("maxBytes"); // 0: no limit
        QTest::addColumn<bool>("location");
        QTest::addColumn<bool>("srgb");
        // Twice 1024 x 1024 bytes: the limit the rows expect from the share preset.
        const qint64 twoMb = 2 * 1024 * 1024;
        QTest::newRow("share") << QStringList{"--preset", "share"} << "heic-iphone.jpg"
                               << "jpeg" << 2048 << 85 << twoMb << false << true;
        QTest::newRow("best") << QStringList{"--preset", "best"} << "heic-iphone.jpg"
                              << "jpeg" << 4032 << 95 << qint64(0) << true << false;
        QTest::newRow("lossless") << QStringList{"--preset", "lossless"} << "heic-iphone.png"
                                  << "png" << 4032 << 0 << qint64(0) << true << false;
        QTest::newRow("smallest") << QStringList{"--preset", "smallest"} << "heic-iphone.avif"
                                  << "avif" << 4032 << 0 << qint64(0) << true << false;
        QTest::newRow("print") << QStringList{"--preset", "print"} << "heic-iphone.pdf"
                               << "pdf" << 0 << 0 << qint64(0) << false << false;
        QTest::newRow("share, longest side given")
            << QStringList{"--preset", "share", "--max-size", "1024"} << "heic-iphone.jpg"
            << "jpeg" << 1024 << 85 << twoMb << false << true;
        // Options given beside a preset win wherever they stand, so the limit before --preset
        // replaces share's 2 MB. Quality is not checked in this row, since fitting 600 KB may
        // lower it.
        QTest::newRow("share, smaller limit given")
            << QStringList{"--max-bytes", "600K", "--preset", "share"} << "heic-iphone.jpg"
            << "jpeg" << 2048 << 0 << qint64(600 * 1024) << false << true;
        QTest::newRow("share, webp given") << QStringList{"--preset", "share", "-f", "webp"} << "heic-iphone.webp"
                                           << "webp" << 2048 << 0 << twoMb << false << true;
        // -q 70 given before best still wins over best's 95.
        QTest::newRow("best, quality given") << QStringList{"-q", "70", "--preset", "best"} << "heic-iphone.jpg"
                                             << "jpeg" << 4032 << 70 << qint64(0) << true << false;
        QTest::newRow("best, location and colours given")
            << QStringList{"--preset", "best", "--no-location", "--srgb"} << "heic-iphone.jpg"
            << "jpeg" << 4032 << 95 << qint64(0) << false << true;
    }

    void presetsGiveTheirOutputs()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QString, kind);
        QFETCH(int, longest);
        QFETCH(int, quality);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, location);
        QFETCH(bool, srgb);
        const QString out = work.filePath(QStringLiteral("out-%1").arg(QTest::currentDataTag()));
        // Each row writes into a folder named by its data tag and must produce exactly the one
        // named file.
        QCOMPARE(RunConvert(options + QStringList{"-o", out, kTestPhotos + kPhoto}, work.path()).exitCode, 0);
        QCOMPARE(Entries(out), QStringList{output});
        const QString path = out + QLatin1Char('/') + output;
        QCOMPARE(KindOf(ReadFile(path)), kind);
        // Size and JPEG quality are checked only for rows that give a nonzero value.
        if (maxBytes > 0)
            QVERIFY2(QFileInfo(path).size() <= maxBytes, qPrintable(QString::number(QFileInfo(path).size())));
        if (quality > 0)
            QCOMPARE(JpegQuality(path), quality);

        // A PDF has no picture tags to compare, so it is checked only for its page size in points
        // and its single embedded image.
        if (kind == QLatin1String("pdf")) {
            // A landscape photo on a landscape A4 page.
            QCOMPARE(PdfReader::PageSizes(path), QList<QSizeF>{QSizeF(842, 595)});
            QCOMPARE(PdfReader::Images(path).size(), 1);
            return;
        }
        const QJsonObject tags = ExifTool(path);
        // Composite:ImageSize gives width and height separated by a space, and the larger of the
        // two must equal the longest side expected.
        const QStringList size = tags.value("Composite:ImageSize").toString().split(QLatin1Char(' '));
        QCOMPARE(size.size(), 2);
        QCOMPARE(std::max(size[0].toInt(), size[1].toInt()), longest);
        QCOMPARE(tags.value("EXIF:DateTimeOriginal"), m_photoTags.value("EXIF:DateTimeOriginal"));
        // Any tag whose name contains GPS counts as a location.
        bool hasLocation = false;
        for (auto it = tags.begin(); it != tags.end(); ++it)
            hasLocation = hasLocation || it.key().contains(QLatin1String("GPS"));
        QCOMPARE(hasLocation, location);
        const QString profile = tags.value("ICC_Profile:ProfileDescription").toString();
        // With sRGB, any description naming sRGB passes; otherwise the photo's Display P3 must be
        // kept exactly.
        QVERIFY2(srgb ? profile.contains(QLatin1String("sRGB")) : profile == QLatin1String("Display P3"),
                 qPrintable(profile));
    }
};

QTEST_GUILESS_MAIN(TestCliPresets)
#include "tst_cli_presets.moc"
