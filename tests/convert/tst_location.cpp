/*
 * Tests that removing location from an EXIF block and through conversions drops every GPS tag and
 * keeps the rest readable. PhoneExif builds a TIFF block in either byte order with an optional GPS
 * directory. The block tests call corvex::RemoveLocation on it directly and read the result back
 * with exiftool. The conversion tests first embed that block in a HEIC fixture that init rebuilds
 * in a fresh temporary directory before each test. They then check the written JPEG, PNG, WebP or
 * PDF page for the date, the make and the absence of GPS keys.
 */
#include "convert/DecoderLibrary.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"
#include "corvex/container/ExifBlock.h"
#include "tests/convert/Fixtures.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Fixtures;

namespace {

// Nineteen characters; with the terminating NUL written after it this is the 20-byte value the
// DateTimeOriginal entry declares.
const QByteArray kTaken("2024:05:17 09:41:07");
// 52 deg 31' 12" as three rationals: a pattern that is in the block only as the latitude.
constexpr uint32_t kLatitude[6] = {52, 1, 31, 1, 12, 1};

// A TIFF block as phones write it: IFD0 with Make, Orientation, and the pointers to the
// Exif directory (DateTimeOriginal) and, with gps, the GPS directory (version, latitude
// reference, latitude); gpsFirst puts the GPS pointer before the Exif pointer, as some
// writers do; after it comes a thumbnail directory (IFD1) that must stay reachable.
std::vector<uint8_t> PhoneExif(bool littleEndian, bool gps, bool gpsFirst = false)
{
    // Offsets are computed up front and bytes are appended in exactly that order, so any size
    // change here must be mirrored in the offset arithmetic below.
    std::vector<uint8_t> tiff;
    // Writes the low `bytes` bytes of value in the block's byte order.
    const auto put = [&](uint32_t value, int bytes, size_t at = SIZE_MAX) {
        for (int index = 0; index < bytes; ++index) {
            const int shift = 8 * (littleEndian ? index : bytes - 1 - index);
            if (at == SIZE_MAX)
                tiff.push_back(uint8_t(value >> shift));
            else
                tiff[at + size_t(index)] = uint8_t(value >> shift);
        }
    };
    // Writes one 12-byte IFD entry: tag, type, count, then the 4-byte value field.
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        // A single SHORT sits left-justified in the value field, padded with two zero bytes, so
        // readers in either byte order find it in the first two bytes.
        if (type == 3 && count == 1) {
            put(value, 2);
            put(0, 2);
        } else {
            put(value, 4);
        }
    };
    // TIFF header: byte-order mark and 42, then at 54 the offset of IFD0, which is 8.
    tiff.insert(tiff.end(), littleEndian ? std::initializer_list<uint8_t>{'I', 'I', 42, 0}
                                         : std::initializer_list<uint8_t>{'M', 'M', 0, 42});
    put(8, 4);
    const uint16_t ifd0Count = gps ? 4 : 3;
    // Header 8, entry count 2, 12 per entry, next-IFD pointer 4; with gps that is 8+2+48+4 = 62,
    // so Make at 62, Exif IFD at 68, the date at 86, GPS IFD at 106, latitude at 148, IFD1 at 172.
    const uint32_t ifd0End = 8 + 2 + ifd0Count * 12 + 4;
    const uint32_t make = ifd0End; // "Phone\0"
    const uint32_t exifIfd = make + 6; // 1 entry
    const uint32_t taken = exifIfd + 2 + 12 + 4; // 20 bytes
    const uint32_t gpsIfd = taken + 20; // 3 entries
    const uint32_t latitude = gpsIfd + 2 + 36 + 4; // 24 bytes
    // Without gps no GPS directory is written, so IFD1 follows the date string directly:
    // 50+6+18+20 = 94.
    const uint32_t ifd1 = gps ? latitude + 24 : gpsIfd;
    put(ifd0Count, 2);
    entry(0x010F, 2, 6, make);
    entry(0x0112, 3, 1, 1);
    if (gps && gpsFirst)
        entry(0x8825, 4, 1, gpsIfd);
    entry(0x8769, 4, 1, exifIfd);
    if (gps && !gpsFirst)
        entry(0x8825, 4, 1, gpsIfd);
    // IFD0's next pointer is what makes IFD1 reachable; the test expects ImageWidth 160 to survive
    // removal through it.
    put(ifd1, 4);
    tiff.insert(tiff.end(), {'P', 'h', 'o', 'n', 'e', 0});
    put(1, 2);
    entry(0x9003, 2, 20, taken);
    put(0, 4);
    tiff.insert(tiff.end(), kTaken.begin(), kTaken.end());
    tiff.push_back(0);
    if (gps) {
        put(3, 2);
        // BYTE values are stored in file order, so both constants come out as bytes 2, 2, 0, 0
        // whichever byte order put uses.
        entry(0x0000, 1, 4, littleEndian ? 0x00000202u : 0x02020000u);
        // 'N' and its NUL must be the first two bytes of the field, hence the shift by 24 for
        // big-endian.
        entry(0x0001, 2, 2, littleEndian ? 'N' : uint32_t('N') << 24);
        entry(0x0002, 5, 3, latitude);
        put(0, 4);
        for (uint32_t value : kLatitude)
            put(value, 4);
    }
    // IFD1: one entry, its width.
    put(1, 2);
    entry(0x0100, 3, 1, 160);
    put(0, 4);
    return tiff;
}

// Produces the latitude rationals exactly as put serialises them, so Holds can find them in a
// block.
std::vector<uint8_t> LatitudeBytes(bool littleEndian)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : kLatitude)
        for (int index = 0; index < 4; ++index)
            bytes.push_back(uint8_t(value >> 8 * (littleEndian ? index : 3 - index)));
    return bytes;
}

bool Holds(const std::vector<uint8_t> &block, const std::vector<uint8_t> &pattern)
{
    // std::search returns end only when the pattern is absent; an empty pattern would always count
    // as found.
    return std::search(block.begin(), block.end(), pattern.begin(), pattern.end()) != block.end();
}

} // namespace

class TestLocation : public QObject
{
    Q_OBJECT

    DecoderLibrary decoder;
    // Recreated in init, so each test gets an empty directory and the previous one is deleted with
    // its files.
    std::unique_ptr<QTemporaryDir> work;
    QString fixture;

    QString Path(const QString &name) const { return work->filePath(name); }

    // The tags exiftool reads in the picture a conversion wrote; for a PDF, in its page's
    // JPEG as pdfimages hands it out.
    QJsonObject Tags(const QString &output, OutputFormat format)
    {
        // Other formats are read by exiftool as written.
        if (format != OutputFormat::PdfEach)
            return ExifTool(output);
        const QString prefix = Path(QStringLiteral("page"));
        // pdfimages -j writes JPEG streams unchanged as prefix-NNN.jpg, so the first page's image
        // is prefix-000.jpg.
        Run(QStringLiteral("pdfimages"), {QStringLiteral("-j"), output, prefix});
        return ExifTool(prefix + QStringLiteral("-000.jpg"));
    }

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        fixture = Path(QStringLiteral("located.heic"));
        // Little-endian block with GPS; every conversion test expects its date, make and latitude
        // back.
        const std::vector<uint8_t> exif = PhoneExif(true, true);
        const uint8_t left[4] = {200, 40, 40, 255};
        const uint8_t right[4] = {40, 40, 200, 255};
        QVERIFY(WriteHeicFixture(fixture.toStdString(), 64, 48, left, right, false, 0, 0, &exif));
    }

    // ---- The block itself -----------------------------------------------------------------

    void removedInPlace_data()
    {
        QTest::addColumn<bool>("littleEndian");
        QTest::addColumn<bool>("gpsFirst");
        // All four byte-order and pointer-order combinations, so removal cannot rely on the GPS
        // pointer's position or on one byte order.
        QTest::newRow("intel, gps last") << true << false;
        QTest::newRow("motorola, gps last") << false << false;
        QTest::newRow("intel, gps first") << true << true;
        QTest::newRow("motorola, gps first") << false << true;
    }

    void removedInPlace()
    {
        QFETCH(bool, littleEndian);
        QFETCH(bool, gpsFirst);
        const std::vector<uint8_t> original = PhoneExif(littleEndian, true, gpsFirst);
        QVERIFY(Holds(original, LatitudeBytes(littleEndian)));
        std::vector<uint8_t> block = original;
        QVERIFY(corvex::RemoveLocation(block));
        // Removal works in place: the size stays and the latitude bytes are overwritten, so every
        // other offset stays valid.
        QCOMPARE(block.size(), original.size());
        QVERIFY(!Holds(block, LatitudeBytes(littleEndian)));
        // The rest reads as before: exiftool finds no GPS tag but the date, the make and
        // the thumbnail directory behind IFD0.
        const QString tiffPath = Path(QStringLiteral("block.tif"));
        QVERIFY(WriteFile(tiffPath, QByteArray(reinterpret_cast<const char *>(block.data()), qsizetype(block.size()))));
        const QJsonObject tags = ExifTool(tiffPath);
        QVERIFY2(!tags.isEmpty(), "exiftool did not read the block");
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        // These four checks cover IFD0, the Exif directory and IFD1, all reached through pointers
        // that removal must leave intact.
        QCOMPARE(tags.value("EXIF:DateTimeOriginal").toString(), QString::fromLatin1(kTaken));
        QCOMPARE(tags.value("EXIF:Make").toString(), QStringLiteral("Phone"));
        QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
        QCOMPARE(tags.value("EXIF:ImageWidth").toInt(), 160);
    }

    void blockWithoutLocationUntouched()
    {
        const std::vector<uint8_t> original = PhoneExif(true, false);
        std::vector<uint8_t> block = original;
        QVERIFY(corvex::RemoveLocation(block));
        // With no GPS pointer the block must come back byte for byte.
        QVERIFY(block == original);
    }

    void unreadableBlockRefused_data()
    {
        QTest::addColumn<int>("cut");
        // Four bytes hold no IFD0 offset.
        QTest::newRow("no header") << 4;
        // The header and IFD0 count fit, but the four entries need bytes up to 62; 30 cuts the
        // second one.
        QTest::newRow("IFD0 cut short") << 30;
    }

    void unreadableBlockRefused()
    {
        QFETCH(int, cut);
        std::vector<uint8_t> block = PhoneExif(true, true);
        block.resize(size_t(cut));
        QVERIFY(!corvex::RemoveLocation(block));
    }

    // ---- Through a conversion ---------------------------------------------------------

    void conversion_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("asPicture");
        QTest::newRow("jpeg") << int(OutputFormat::Jpeg) << "jpg" << false;
        QTest::newRow("png") << int(OutputFormat::Png) << "png" << false;
        QTest::newRow("webp") << int(OutputFormat::Webp) << "webp" << false;
        QTest::newRow("pdf page") << int(OutputFormat::PdfEach) << "pdf" << false;
        // A JPEG named like a photo goes through Qt's readers and the EXIF block is carried
        // over by the conversion core itself.
        QTest::newRow("jpeg named heic, to jpeg") << int(OutputFormat::Jpeg) << "jpg" << true;
        QTest::newRow("jpeg named heic, to png") << int(OutputFormat::Png) << "png" << true;
        QTest::newRow("jpeg named heic, to webp") << int(OutputFormat::Webp) << "webp" << true;
        QTest::newRow("jpeg named heic, to pdf") << int(OutputFormat::PdfEach) << "pdf" << true;
    }

    void conversion()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        QFETCH(bool, asPicture);
        ConvertSettings settings;
        QString photo = fixture;
        if (asPicture) {
            photo = Path(QStringLiteral("picture.heic"));
            settings.format = OutputFormat::Jpeg;
            // Produces a JPEG carrying the fixture's EXIF under a .heic name, which the second
            // conversion then reads through Qt.
            QVERIFY(ConvertPhoto(decoder.handle(), Local(fixture), Local(photo), settings).Converted());
        }
        settings.format = OutputFormat(format);
        // The run with removal off proves the output does carry GPS, so the check with removal on
        // has something to remove.
        for (bool remove : {false, true}) {
            settings.removeLocation = remove;
            // Distinct names per pass keep the first output from being overwritten before it is
            // read.
            const QString output = Path(QStringLiteral("out-%1.%2").arg(int(remove)).arg(extension));
            QVERIFY(ConvertPhoto(decoder.handle(), Local(photo), Local(output), settings).Converted());
            const QJsonObject tags = Tags(output, settings.format);
            QVERIFY2(!tags.isEmpty(), "exiftool did not read the output");
            QCOMPARE(tags.value("EXIF:DateTimeOriginal").toString(), QString::fromLatin1(kTaken));
            QCOMPARE(tags.value("EXIF:Make").toString(), QStringLiteral("Phone"));
            // Exact key check first, then the loop catches any other GPS-prefixed tag.
            QCOMPARE(tags.contains("EXIF:GPSLatitude"), !remove);
            if (remove) {
                for (auto it = tags.begin(); it != tags.end(); ++it)
                    QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
            }
        }
    }

    // A caller built against the first version of the request has no such field: whatever
    // lies in its place is not read.
    void requestVersionRule_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("gpsLeft");
        QTest::newRow("version 1") << 1 << true;
        QTest::newRow("version 2") << 2 << false;
    }

    void requestVersionRule()
    {
        QFETCH(int, version);
        QFETCH(bool, gpsLeft);
        const QByteArray photo = Local(fixture);
        const QByteArray output = Local(Path(QStringLiteral("versioned.jpg")));
        corvex_request request;
        // Fills defaults before the fields under test are set, so only version and removeLocation
        // differ between rows.
        corvexlib_requestDefaults(&request);
        request.version = version;
        request.inputPath = photo.constData();
        request.outputPath = output.constData();
        request.removeLocation = 1;
        // Only the low byte of the result is taken as the success flag.
        QVERIFY((corvexlib_convert(decoder.handle(), &request) & 0xFF) != 0);
        const QJsonObject tags = ExifTool(QString::fromLocal8Bit(output));
        QCOMPARE(tags.value("EXIF:DateTimeOriginal").toString(), QString::fromLatin1(kTaken));
        // Version 1 ignores removeLocation although it is set to 1, so GPS survives; version 2
        // honours it.
        QCOMPARE(tags.contains("EXIF:GPSLatitude"), gpsLeft);
    }

    void onePdfPage()
    {
        ConvertSettings settings;
        settings.format = OutputFormat::OnePdf;
        settings.removeLocation = true;
        QByteArray page;
        // The one-PDF route produces the page's JPEG in memory and never writes a PDF, so the JPEG
        // is saved to disk for exiftool.
        QVERIFY(PhotoPageJpeg(decoder.handle(), Local(fixture), settings, &page).Converted());
        const QString jpeg = Path(QStringLiteral("page.jpg"));
        QVERIFY(WriteFile(jpeg, page));
        const QJsonObject tags = ExifTool(jpeg);
        QCOMPARE(tags.value("EXIF:DateTimeOriginal").toString(), QString::fromLatin1(kTaken));
        QVERIFY(!tags.contains("EXIF:GPSLatitude"));
    }

    void phonePhoto_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::newRow("iphone 7") << "exifr/heic-iphone7.heic";
        QTest::newRow("iphone") << "exifr/heic-iphone.heic";
    }

    // Real phone photos, whose GPS directory is larger and sits among the maker's own.
    void phonePhoto()
    {
        QFETCH(QString, photo);
        const QString path = kTestPhotos + photo;
        const QJsonObject original = ExifTool(path);
        // Guards the premise: a photo without GPS would pass the removal check trivially.
        QVERIFY(original.contains("EXIF:GPSLatitude"));
        ConvertSettings settings;
        settings.removeLocation = true;
        // Forces the scaled route, where the EXIF block is rewritten for the new size and must
        // still lose its location.
        settings.maxSide = 640;
        const QString output = Path(QStringLiteral("phone.jpg"));
        QVERIFY(ConvertPhoto(decoder.handle(), Local(path), Local(output), settings).Converted());
        const QJsonObject tags = ExifTool(output);
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        for (const char *kept :
             {"EXIF:DateTimeOriginal", "EXIF:Model", "EXIF:ExposureTime", "EXIF:FNumber", "EXIF:ISO"})
            QCOMPARE(tags.value(QLatin1String(kept)), original.value(QLatin1String(kept)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLocation)
#include "tst_location.moc"
