#include "convert/DecoderLibrary.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"
#include "tests/convert/Fixtures.h"
#include "tests/convert/LongestSide.h"
#include "tests/convert/ScaledPicture.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/pdf/PdfReader.h"
#include "tests/support/ExifTool.h"
#include "tests/support/HdrCopy.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/TestPhotos.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTransform>

#include <cmath>
#include <map>
#include <memory>

using namespace Fixtures;

namespace {

// A TIFF block as cameras write it: IFD0 holding only the pointer to the Exif directory,
// which holds PixelXDimension and PixelYDimension of the given type (3 SHORT, 4 LONG).
std::vector<uint8_t> ExifWithPixelSize(bool littleEndian, uint16_t type, QSize size, uint32_t exifOffset = 26)
{
    std::vector<uint8_t> tiff;
    const auto put = [&](uint32_t value, int bytes) {
        for (int index = 0; index < bytes; ++index) {
            const int shift = 8 * (littleEndian ? index : bytes - 1 - index);
            tiff.push_back(uint8_t(value >> shift));
        }
    };
    const auto entry = [&](uint16_t tag, uint16_t entryType, uint32_t value) {
        put(tag, 2);
        put(entryType, 2);
        put(1, 4);
        if (entryType == 3) {
            put(value, 2);
            put(0, 2);
        } else {
            put(value, 4);
        }
    };
    tiff.push_back(littleEndian ? 'I' : 'M');
    tiff.push_back(littleEndian ? 'I' : 'M');
    put(42, 2);
    put(8, 4);
    put(1, 2); // IFD0 at 8: one entry
    entry(0x8769, 4, exifOffset);
    put(0, 4); // no next directory; the Exif directory follows at 26
    put(2, 2);
    entry(0xA002, type, uint32_t(size.width()));
    entry(0xA003, type, uint32_t(size.height()));
    put(0, 4);
    return tiff;
}

// A little-endian TIFF block holding only the Orientation tag.
std::vector<uint8_t> OrientationExif(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
}

// A made photo's picture: red grows to the right, green downwards, so a turn or a mirror
// shows at any size, and smooth, so that any good filter scaled down agrees with Qt's.
std::vector<uint16_t> Gradients(int width, int height, int bits)
{
    std::vector<uint16_t> rgb;
    rgb.reserve(size_t(width) * size_t(height) * 3);
    const double top = double((1 << bits) - 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.push_back(uint16_t(std::lround(top * (0.1 + 0.8 * x / (width - 1)))));
            rgb.push_back(uint16_t(std::lround(top * (0.15 + 0.7 * y / (height - 1)))));
            rgb.push_back(uint16_t(std::lround(top * 0.5)));
        }
    }
    return rgb;
}

// The made photos of the routes a photo can take; HDR ones are held to the library's own
// full-size output (libheif's decode is not tone-mapped).
enum class Made { Hevc, HevcExifTurned, HevcBt709, Pq, Av1, Av1ExifTurned };

} // namespace

class TestLongestSide : public QObject
{
    Q_OBJECT

    DecoderLibrary decoder;
    std::unique_ptr<QTemporaryDir> work;
    QTemporaryDir made;
    std::map<Made, QString> madePhotos;

    // A made photo of 1200 x 800 (800 x 1200 upright when turned), made once: even sides at
    // the factors below, as chroma planes scaled to an odd side sit up to half a pixel off.
    QString MadePhoto(Made kind)
    {
        if (const auto known = madePhotos.find(kind); known != madePhotos.end())
            return known->second;
        const bool av1 = kind == Made::Av1 || kind == Made::Av1ExifTurned;
        const QString path = made.filePath(QStringLiteral("made%1.%2").arg(int(kind)).arg(av1 ? "avif" : "heic"));
        const std::string local = Local(path).toStdString();
        const std::vector<uint8_t> turned = OrientationExif(6);
        const int bits = kind == Made::Pq ? 10 : 8;
        const std::vector<uint16_t> rgb = Gradients(1200, 800, bits);
        bool written = false;
        switch (kind) {
        case Made::Hevc:
            written = WriteRgbFixture(local, 1200, 800, bits, rgb, 0, 0, 0);
            break;
        case Made::HevcExifTurned:
            written = WriteRgbFixture(local, 1200, 800, bits, rgb, 0, 0, 0, "420", true, {}, &turned);
            break;
        case Made::HevcBt709:
            written = WriteRgbFixture(local, 1200, 800, bits, rgb, 1, 1, 1, "420", false);
            break;
        case Made::Pq:
            written = WriteRgbFixture(local, 1200, 800, bits, rgb, 9, 16, 9);
            break;
        case Made::Av1:
            written = WriteAvifFixture(local, 1200, 800, bits, rgb, false, 0, 0, 0);
            break;
        case Made::Av1ExifTurned:
            written = WriteAvifFixture(local, 1200, 800, bits, rgb, false, 0, 0, 0, "420", true, &turned);
            break;
        }
        return madePhotos[kind] = written ? path : QString();
    }

    QString Path(const QString &name) const { return work->filePath(name); }

    bool Convert(const QString &photo, const QString &output, OutputFormat format, int maxSide)
    {
        ConvertSettings settings;
        settings.format = format;
        settings.maxSide = maxSide;
        return ConvertPhoto(decoder.handle(), Local(photo), Local(output), settings).Converted();
    }

    // libheif's own decode of the photo, turned upright by quarterTurns clockwise.
    QImage Reference(const QString &photo, int quarterTurns)
    {
        const QString png = Path(QStringLiteral("reference.png"));
        if (Run(QStringLiteral("heif-convert"), {photo, png}).isNull())
            return {};
        return QImage(png).transformed(QTransform().rotate(90 * quarterTurns));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(made.isValid());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    void fitsTheLongerSide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("landscape") << QSize(4032, 3024) << 2048 << QSize(2048, 1536);
        QTest::newRow("portrait") << QSize(3024, 4032) << 2048 << QSize(1536, 2048);
        QTest::newRow("other side rounded up") << QSize(4000, 3001) << 2000 << QSize(2000, 1501);
        QTest::newRow("other side rounded down") << QSize(4000, 2999) << 2000 << QSize(2000, 1500);
        QTest::newRow("thin strip keeps a pixel") << QSize(5000, 2) << 100 << QSize(100, 1);
        QTest::newRow("exactly the limit") << QSize(2048, 1536) << 2048 << QSize(2048, 1536);
        QTest::newRow("no limit") << QSize(4032, 3024) << 0 << QSize(4032, 3024);
    }
    void fitsTheLongerSide()
    {
        QFETCH(QSize, size);
        QFETCH(int, maxSide);
        QTEST(FitLongestSide(size, maxSide), "fitted");
    }

    void updatesExifPixelSize_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("tiff");
        QTest::addColumn<std::vector<uint8_t>>("expected");
        const QSize before(4032, 3024);
        const QSize after(2048, 1536);
        QTest::newRow("little-endian SHORT") << ExifWithPixelSize(true, 3, before) << ExifWithPixelSize(true, 3, after);
        QTest::newRow("big-endian LONG") << ExifWithPixelSize(false, 4, before) << ExifWithPixelSize(false, 4, after);
        const std::vector<uint8_t> pastTheEnd = ExifWithPixelSize(false, 4, before, 4000);
        QTest::newRow("Exif directory past the end") << pastTheEnd << pastTheEnd;
        std::vector<uint8_t> noPointer = ExifWithPixelSize(true, 3, before);
        noPointer[10] = 0x12; // the pointer's tag becomes Orientation's
        noPointer[11] = 0x01;
        QTest::newRow("no Exif directory") << noPointer << noPointer;
        const std::vector<uint8_t> notTiff(40, 'x');
        QTest::newRow("not TIFF data") << notTiff << notTiff;
    }
    void updatesExifPixelSize()
    {
        QFETCH(std::vector<uint8_t>, tiff);
        SetExifPixelSize(tiff, QSize(2048, 1536));
        QTEST(tiff, "expected");
    }

    // Photos above the limit come out at the fitted size, upright, close to libheif's own
    // decode scaled down by Qt; EXIF and colour profile go with them.
    void scalesLargerPhotos_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("format"); // OutputFormat, or -1: a page of the one PDF, in memory
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("quarterTurns"); // heif-convert's picture turned upright
        const int jpeg = int(OutputFormat::Jpeg);
        const int png = int(OutputFormat::Png);
        QTest::newRow("landscape to JPEG") << "pillow_heif/pug.heic" << jpeg << QSize(2048, 1536) << 0;
        QTest::newRow("landscape to PNG") << "pillow_heif/pug.heic" << png << QSize(2048, 1536) << 0;
        QTest::newRow("landscape to a one-PDF page") << "pillow_heif/pug.heic" << -1 << QSize(2048, 1536) << 0;
        QTest::newRow("turned by the container") << "libvips/heic-orientation-6.heic" << jpeg << QSize(1536, 2048) << 0;
        QTest::newRow("turned by EXIF alone") << "libvips/Example1.heic" << jpeg << QSize(1536, 2048) << 1;
        QTest::newRow("turned by EXIF alone to PNG") << "libvips/Example1.heic" << png << QSize(1536, 2048) << 1;
        QTest::newRow("10-bit 4:2:2 to PNG") << "pillow_heif/cat.hif" << png << QSize(1024, 684) << 0;
        QTest::newRow("10-bit 4:2:2 to JPEG") << "pillow_heif/cat.hif" << jpeg << QSize(1024, 684) << 0;
        // Odd sizes: the chroma planes' last column and row cover a single luma sample.
        QTest::newRow("odd size, phone photo") << "pillow_heif/pug.heic" << jpeg << QSize(1001, 751) << 0;
        QTest::newRow("odd size, 4:2:2") << "pillow_heif/cat.hif" << jpeg << QSize(1001, 669) << 0;
        QTest::newRow("odd source, one image") << "libheif/rainbow-451x461.heic" << jpeg << QSize(196, 200) << 0;
        // Rows rather than planes: decoded by libheif (grey, 4:4:4) or made RGB (deep).
        QTest::newRow("grey") << "pillow_heif/L_8__29x100.heif" << jpeg << QSize(15, 50) << 0;
        QTest::newRow("4:4:4") << "pillow_heif/RGB_8_chroma444.heif" << jpeg << QSize(15, 50) << 0;
        QTest::newRow("10-bit 4:2:0") << "pillow_heif/10bit.heic" << jpeg << QSize(320, 240) << 0;
    }
    void scalesLargerPhotos()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, quarterTurns);
        const QString path = kTestPhotos + photo;
        const int maxSide = std::max(size.width(), size.height());
        const bool deep = photo.endsWith(QLatin1String(".hif"));

        QString output = Path(format == int(OutputFormat::Png) ? "scaled.png" : "scaled.jpg");
        if (format < 0) {
            ConvertSettings settings;
            settings.maxSide = maxSide;
            QByteArray page;
            QVERIFY(PhotoPageJpeg(decoder.handle(), Local(path), settings, &page).Converted());
            QVERIFY(WriteFile(output, page));
        } else {
            QVERIFY(Convert(path, output, OutputFormat(format), maxSide));
        }
        const QImage scaled(output);
        QCOMPARE(scaled.size(), size);
        if (format == int(OutputFormat::Png))
            QCOMPARE(scaled.depth(), deep ? 64 : 32);
        const QJsonObject ours = ExifTool(output);
        if (format != int(OutputFormat::Png)) {
            // Grey stays grey, and chroma is sampled as in the JPEG of the photo's own size.
            QVERIFY(Convert(path, Path("plain.jpg"), OutputFormat::Jpeg, 0));
            const QJsonObject plain = ExifTool(Path("plain.jpg"));
            QCOMPARE(ours.value("File:ColorComponents"), plain.value("File:ColorComponents"));
            QCOMPARE(ours.value("File:YCbCrSubSampling"), plain.value("File:YCbCrSubSampling"));
        }

        const QImage reference = Reference(path, quarterTurns);
        QVERIFY(!reference.isNull());
        const QImage expected = reference.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Allowed: what a JPEG of quality 90 loses on this very picture (none for PNG), and
        // one level for swscale's Lanczos against Qt's smooth scaling (0.56 to 0.63 on the
        // PNG rows). Turned, mirrored or shifted by a pixel, the pictures differ by 2.3 to 72.
        double allowed = 1.0;
        if (format != int(OutputFormat::Png)) {
            QByteArray encoded;
            QBuffer buffer(&encoded);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && expected.save(&buffer, "jpeg", 90));
            allowed += MeanDifference(QImage::fromData(encoded), expected);
        }
        const double difference = MeanDifference(scaled, expected);
        qInfo("%.2f levels from libheif's decode scaled by Qt, %.2f allowed", difference, allowed);
        QVERIFY2(difference < allowed, qPrintable(QStringLiteral("%1 against %2").arg(difference).arg(allowed)));

        const QJsonObject original = ExifTool(path);
        if (original.contains("EXIF:ExifImageWidth")) {
            QCOMPARE(ours.value("EXIF:ExifImageWidth").toInt(), size.width());
            QCOMPARE(ours.value("EXIF:ExifImageHeight").toInt(), size.height());
            QCOMPARE(ours.value("EXIF:Orientation").toInt(1), 1);
        }
        QCOMPARE(ours.value("ICC_Profile:ProfileDescription"), original.value("ICC_Profile:ProfileDescription"));
    }

    // Photos the library decodes without libheif's RGB picture by routes of their own (AVIF
    // through dav1d, HDR photos tone-mapped band by band) are scaled on those routes too:
    // the scaled JPEG is the full-size one scaled, within a JPEG's loss.
    void scalesOnEveryRoute_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("AVIF") << "avif" << QSize(800, 600);
        QTest::newRow("PQ HDR grid, 4:2:2") << "pq" << QSize(1024, 684);
        QTest::newRow("HLG HDR grid, 4:2:2") << "hlg" << QSize(1001, 669);
    }
    void scalesOnEveryRoute()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QString photo;
        if (kind == QLatin1String("avif")) {
            // A phone photo's picture, reduced, as libheif's AV1 encoder writes it.
            const QString png = Path(QStringLiteral("source.png"));
            QVERIFY(Reference(kTestPhotos + "pillow_heif/pug.heic", 0)
                        .scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .save(png));
            photo = Path(QStringLiteral("photo.avif"));
            QVERIFY(!Run(QStringLiteral("heif-enc"), {"-q", "80", "-A", png, "-o", photo}).isNull());
        } else {
            photo = Path(QStringLiteral("photo.hif"));
            QVERIFY(WriteHdrCopy(kTestPhotos + "pillow_heif/cat.hif", photo, kind == QLatin1String("pq") ? 16 : 18));
        }
        const QString full = Path(QStringLiteral("full.jpg"));
        const QString scaled = Path(QStringLiteral("scaled.jpg"));
        QVERIFY(Convert(photo, full, OutputFormat::Jpeg, 0));
        QVERIFY(Convert(photo, scaled, OutputFormat::Jpeg, std::max(size.width(), size.height())));

        const QImage ours(scaled);
        QCOMPARE(ours.size(), size);
        const QImage expected = QImage(full).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && expected.save(&buffer, "jpeg", 90));
        const double allowed = 1.0 + MeanDifference(QImage::fromData(encoded), expected);
        const double difference = MeanDifference(ours, expected);
        qInfo("%.2f levels from the full-size JPEG scaled by Qt, %.2f allowed", difference, allowed);
        QVERIFY2(difference < allowed, qPrintable(QStringLiteral("%1 against %2").arg(difference).arg(allowed)));
        // Tone-mapped photos carry the profile of what they were mapped to, scaled or not.
        QCOMPARE(ExifTool(scaled).value("ICC_Profile:ProfileDescription"),
                 ExifTool(full).value("ICC_Profile:ProfileDescription"));
    }

    // Every shrink, down to one pixel, on every route and to every format: upright, of the
    // fitted size, close to libheif's decode scaled by Qt (HDR photos: the library's own
    // full-size output scaled). swscale's filter for a shrink above about 43 times is too
    // long for one pass, and the passes it then makes read before their buffers when the
    // picture comes in bands, as it does on most routes.
    void scalesByAnyFactor_data()
    {
        QTest::addColumn<int>("kind"); // Made, or -1 for a real photo
        QTest::addColumn<QString>("photo"); // a real photo, or "pq:" and one to make an HDR copy of
        QTest::addColumn<int>("quarterTurns"); // the reference's, to upright
        QTest::addColumn<int>("format"); // OutputFormat, or -1: a page of the one PDF, in memory
        QTest::addColumn<int>("divisor"); // of the longer side; 0: to one pixel
        const QList<std::pair<Made, const char *>> kinds{{Made::Hevc, "HEVC"},
                                                         {Made::HevcExifTurned, "HEVC turned by EXIF"},
                                                         {Made::HevcBt709, "HEVC through libheif"},
                                                         {Made::Pq, "PQ HDR"},
                                                         {Made::Av1, "AV1"},
                                                         {Made::Av1ExifTurned, "AV1 turned by EXIF"}};
        const QList<std::pair<int, const char *>> formats{
            {int(OutputFormat::Jpeg), "JPEG"}, {int(OutputFormat::Png), "PNG"}, {-1, "PDF page"}};
        for (const auto &[kind, kindName] : kinds) {
            const bool turned = kind == Made::HevcExifTurned || kind == Made::Av1ExifTurned;
            for (const auto &[format, formatName] : formats) {
                for (const int divisor : {2, 10, 50, 100, 500, 0}) {
                    const QString factor = divisor ? QStringLiteral("1/%1").arg(divisor) : QStringLiteral("1 pixel");
                    QTest::addRow("%s to %s, %s", kindName, formatName, qPrintable(factor))
                        << int(kind) << QString() << (turned ? 1 : 0) << format << divisor;
                }
            }
        }
        const int jpeg = int(OutputFormat::Jpeg);
        QTest::newRow("phone photo, grid, 1/50") << -1 << "pillow_heif/pug.heic" << 0 << jpeg << 50;
        QTest::newRow("phone photo, grid, 1/500") << -1 << "pillow_heif/pug.heic" << 0 << -1 << 500;
        QTest::newRow("phone photo, grid, 1 pixel") << -1 << "pillow_heif/pug.heic" << 0 << jpeg << 0;
        QTest::newRow("turned by the container, 1/100") << -1 << "libvips/heic-orientation-6.heic" << 0 << jpeg << 100;
        QTest::newRow("10-bit 4:2:2, 1/100") << -1 << "pillow_heif/cat.hif" << 0 << jpeg << 100;
        QTest::newRow("PQ HDR grid, 1/100") << -1 << "pq:pillow_heif/cat.hif" << 0 << jpeg << 100;
    }
    void scalesByAnyFactor()
    {
        QFETCH(int, kind);
        QFETCH(QString, photo);
        QFETCH(int, quarterTurns);
        QFETCH(int, format);
        QFETCH(int, divisor);
        bool hdr = kind == int(Made::Pq);
        QString path;
        if (kind >= 0) {
            path = MadePhoto(Made(kind));
        } else if (photo.startsWith(QLatin1String("pq:"))) {
            path = Path(QStringLiteral("hdr.hif"));
            QVERIFY(WriteHdrCopy(kTestPhotos + photo.mid(3), path, 16));
            hdr = true;
        } else {
            path = kTestPhotos + photo;
        }
        QVERIFY(!path.isEmpty());

        const bool png = format == int(OutputFormat::Png);
        QImage reference;
        if (hdr) {
            const QString full = Path(png ? QStringLiteral("full.png") : QStringLiteral("full.jpg"));
            QVERIFY(Convert(path, full, png ? OutputFormat::Png : OutputFormat::Jpeg, 0));
            reference = QImage(full);
        } else {
            reference = Reference(path, quarterTurns);
        }
        QVERIFY(!reference.isNull());
        const int longer = std::max(reference.width(), reference.height());
        const int maxSide = divisor ? int(std::lround(double(longer) / divisor)) : 1;
        const QSize size = FitLongestSide(reference.size(), maxSide);

        const QString output = Path(png ? "scaled.png" : "scaled.jpg");
        if (format < 0) {
            ConvertSettings settings;
            settings.maxSide = maxSide;
            QByteArray page;
            QVERIFY(PhotoPageJpeg(decoder.handle(), Local(path), settings, &page).Converted());
            QVERIFY(WriteFile(output, page));
        } else {
            QVERIFY(Convert(path, output, OutputFormat(format), maxSide));
        }
        const QImage scaled(output);
        QCOMPARE(scaled.size(), size);

        const QImage expected = reference.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // As above, and what a Lanczos filter differs from Qt's box average on this very
        // picture: nothing much until a pixel covers most of the picture (up to 3.4 levels).
        const QImage lanczos = ScaledPicture(reference, size);
        QVERIFY(!lanczos.isNull());
        double allowed = 1.0 + MeanDifference(lanczos, expected);
        if (!png) {
            QByteArray encoded;
            QBuffer buffer(&encoded);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && expected.save(&buffer, "jpeg", 90));
            allowed += MeanDifference(QImage::fromData(encoded), expected);
        }
        const double difference = MeanDifference(scaled, expected);
        qInfo("%dx%d: %.2f levels from the reference scaled by Qt, %.2f allowed", size.width(), size.height(),
              difference, allowed);
        QVERIFY2(difference < allowed, qPrintable(QStringLiteral("%1 against %2").arg(difference).arg(allowed)));
    }

    // A photo turned upright at its own size records the upright picture's size in EXIF,
    // as a scaled one does.
    void turnedPhotoRecordsItsUprightSize_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("format");
        QTest::newRow("turned by the container to JPEG")
            << "libvips/heic-orientation-6.heic" << int(OutputFormat::Jpeg);
        QTest::newRow("turned by the container to PNG") << "libvips/heic-orientation-6.heic" << int(OutputFormat::Png);
        QTest::newRow("turned by EXIF alone to JPEG") << "libvips/Example1.heic" << int(OutputFormat::Jpeg);
        QTest::newRow("turned by EXIF alone to PNG") << "libvips/Example1.heic" << int(OutputFormat::Png);
    }
    void turnedPhotoRecordsItsUprightSize()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        const QString output = Path(format == int(OutputFormat::Png) ? "upright.png" : "upright.jpg");
        QVERIFY(Convert(kTestPhotos + photo, output, OutputFormat(format), 0));
        const QSize size = QImage(output).size();
        QCOMPARE(size, QSize(3024, 4032));
        const QJsonObject ours = ExifTool(output);
        QCOMPARE(ours.value("EXIF:ExifImageWidth").toInt(), size.width());
        QCOMPARE(ours.value("EXIF:ExifImageHeight").toInt(), size.height());
        QCOMPARE(ours.value("EXIF:Orientation").toInt(), 1);
    }

    // A photo that fits gives the very bytes it gives without a limit.
    void keepsPhotosThatFit_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("maxSide");
        QTest::newRow("JPEG within") << "libheif/example.heic" << int(OutputFormat::Jpeg) << 2048;
        QTest::newRow("JPEG exactly at the limit") << "libheif/example.heic" << int(OutputFormat::Jpeg) << 1280;
        QTest::newRow("PNG exactly at the limit") << "libheif/example.heic" << int(OutputFormat::Png) << 1280;
        QTest::newRow("phone photo within") << "pillow_heif/pug.heic" << int(OutputFormat::Jpeg) << 4096;
        QTest::newRow("deep PNG within") << "pillow_heif/10bit.heic" << int(OutputFormat::Png) << 640;
    }
    void keepsPhotosThatFit()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        QFETCH(int, maxSide);
        const QString extension = format == int(OutputFormat::Png) ? ".png" : ".jpg";
        QVERIFY(Convert(kTestPhotos + photo, Path("plain" + extension), OutputFormat(format), 0));
        QVERIFY(Convert(kTestPhotos + photo, Path("limited" + extension), OutputFormat(format), maxSide));
        QCOMPARE(ReadFile(Path("limited" + extension)), ReadFile(Path("plain" + extension)));
    }

    // The decoder library's scaled JPEG of a photo that fits (or of no limit) is the very
    // JPEG it gives without scaling, whichever way the photo is decoded.
    void libraryKeepsPhotosThatFit_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("maxSide");
        QTest::newRow("phone photo at the limit") << "pillow_heif/pug.heic" << 4032;
        QTest::newRow("phone photo, no limit") << "pillow_heif/pug.heic" << 0;
        QTest::newRow("4:2:2 within") << "pillow_heif/cat.hif" << 5000;
        QTest::newRow("one image at the limit") << "libheif/example.heic" << 1280;
        QTest::newRow("grey at the limit") << "pillow_heif/L_8__29x100.heif" << 100;
        QTest::newRow("10-bit within") << "pillow_heif/10bit.heic" << 2048;
    }
    void libraryKeepsPhotosThatFit()
    {
        QFETCH(QString, photo);
        QFETCH(int, maxSide);
        const QByteArray path = Local(kTestPhotos + photo);
        const auto decode = [&](bool scaled) {
            uint8_t *data = nullptr;
            size_t size = 0;
            const int32_t result =
                scaled ? corvexlib_decodeHeicScaledToMemory(decoder.handle(), path.constData(), 90, 1, maxSide, &data,
                                                            &size)
                       : corvexlib_decodeHeicToMemory(decoder.handle(), path.constData(), 90, 1, &data, &size);
            const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
            return (result & 0xFF) != 0 ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))
                                        : QByteArray();
        };
        const QByteArray plain = decode(false);
        QVERIFY(!plain.isEmpty());
        QCOMPARE(decode(true), plain);
    }

    // A scaled PNG keeps the channels and depth of the unscaled one: grey, grey and alpha,
    // RGB with alpha, 8 or 16 bits.
    void pngKeepsItsChannels_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QSize>("size");
        QTest::newRow("grey") << "pillow_heif/L_8__29x100.heif" << QSize(15, 50);
        QTest::newRow("12-bit grey") << "pillow_heif/L_12__29x100.heif" << QSize(15, 50);
        QTest::newRow("grey and alpha") << "pillow_heif/LA_8__29x100.heif" << QSize(15, 50);
        QTest::newRow("10-bit with alpha") << "pillow_heif/RGBA_10__29x100.heif" << QSize(15, 50);
        QTest::newRow("with alpha") << "libheif/with-alpha-512x512.heic" << QSize(50, 50);
    }
    void pngKeepsItsChannels()
    {
        QFETCH(QString, photo);
        QFETCH(QSize, size);
        QVERIFY(Convert(kTestPhotos + photo, Path("plain.png"), OutputFormat::Png, 0));
        QVERIFY(Convert(kTestPhotos + photo, Path("scaled.png"), OutputFormat::Png, 50));
        QCOMPARE(QImage(Path("scaled.png")).size(), size);
        const QJsonObject plain = ExifTool(Path("plain.png"));
        const QJsonObject scaled = ExifTool(Path("scaled.png"));
        QCOMPARE(scaled.value("PNG:ColorType"), plain.value("PNG:ColorType"));
        QCOMPARE(scaled.value("PNG:BitDepth"), plain.value("PNG:BitDepth"));
    }

    // Transparent pixels lend no colour to their neighbours when a PNG with alpha is
    // scaled: half transparent magenta beside half opaque green, the edge blended.
    void scaledAlphaTakesNoColourFromTransparentPixels()
    {
        const uint8_t hidden[4] = {255, 0, 255, 0};
        const uint8_t green[4] = {0, 200, 0, 255};
        const QString photo = Path("half-clear.heic");
        QVERIFY(WriteHeicFixture(Local(photo).toStdString(), 400, 200, hidden, green, true, 0, 0));
        QVERIFY(Convert(photo, Path("whole.png"), OutputFormat::Png, 0));
        // The clear half keeps its colour in the file, or there would be nothing to lend.
        const QRgb clear = QImage(Path("whole.png")).convertToFormat(QImage::Format_ARGB32).pixel(50, 100);
        QVERIFY2(qAlpha(clear) == 0 && qRed(clear) > 200 && qBlue(clear) > 200, qPrintable(QString::number(clear, 16)));
        // The edge falls inside a pixel of the scaled picture.
        QVERIFY(Convert(photo, Path("scaled.png"), OutputFormat::Png, 133));
        const QImage scaled = QImage(Path("scaled.png")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(scaled.size(), QSize(133, 67));
        int blended = 0;
        for (int y = 0; y < scaled.height(); ++y) {
            for (int x = 0; x < scaled.width(); ++x) {
                const QRgb pixel = scaled.pixel(x, y);
                // Nearly clear pixels magnify the encoder's own rounding: not judged.
                if (qAlpha(pixel) < 48)
                    continue;
                blended += qAlpha(pixel) < 240 ? 1 : 0;
                QVERIFY2(qRed(pixel) < 64 && qBlue(pixel) < 64,
                         qPrintable(QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
        }
        QVERIFY(blended > 0); // the edge is there to be looked at
    }

    // A PDF per photo takes the scaled size for its page.
    void pdfPageTakesTheScaledSize()
    {
        QVERIFY(Convert(kTestPhotos + "pillow_heif/pug.heic", Path("pug.pdf"), OutputFormat::PdfEach, 1024));
        QCOMPARE(PdfReader::PageSizes(Path("pug.pdf")), QList<QSizeF>({QSizeF(1024, 768)}));
    }

    // Pictures Qt reads (JPEG or PNG named like a photo) are turned upright, then scaled.
    void scalesPictures_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("redOnTop"); // else red on the left
        QTest::newRow("JPEG turned by EXIF") << WithExifOrientation(Jpeg(QSize(400, 300)), 6) << int(OutputFormat::Jpeg)
                                             << 200 << QSize(150, 200) << true;
        QTest::newRow("PNG") << Png(QSize(400, 300)) << int(OutputFormat::Png) << 100 << QSize(100, 75) << false;
        QTest::newRow("JPEG that fits") << Jpeg(QSize(400, 300)) << int(OutputFormat::Jpeg) << 400 << QSize(400, 300)
                                        << false;
    }
    void scalesPictures()
    {
        QFETCH(QByteArray, picture);
        QFETCH(int, format);
        QFETCH(int, maxSide);
        QFETCH(QSize, size);
        QFETCH(bool, redOnTop);
        QVERIFY(WriteFile(Path("picture.heic"), picture));
        QVERIFY(Convert(Path("picture.heic"), Path("limited"), OutputFormat(format), maxSide));
        const QImage scaled(Path("limited"));
        QCOMPARE(scaled.size(), size);
        const QPoint red =
            redOnTop ? QPoint(size.width() / 2, size.height() / 4) : QPoint(size.width() / 4, size.height() / 2);
        const QPoint blue = redOnTop ? QPoint(size.width() / 2, size.height() * 3 / 4)
                                     : QPoint(size.width() * 3 / 4, size.height() / 2);
        QVERIFY(qRed(scaled.pixel(red)) > 200 && qBlue(scaled.pixel(red)) < 60);
        QVERIFY(qBlue(scaled.pixel(blue)) > 200 && qRed(scaled.pixel(blue)) < 60);
        if (size == QSize(400, 300)) {
            QVERIFY(Convert(Path("picture.heic"), Path("plain"), OutputFormat(format), 0));
            QCOMPARE(ReadFile(Path("limited")), ReadFile(Path("plain")));
        }
    }
};

QTEST_GUILESS_MAIN(TestLongestSide)
#include "tst_longestside.moc"
