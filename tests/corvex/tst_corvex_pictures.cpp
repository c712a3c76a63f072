// JPEG and PNG files named like photos, through the decoder library's C API: stood upright by
// their EXIF Orientation, alpha and 16-bit samples kept in a PNG, damaged ones refused.
// Outputs are read back with libjpeg and libpng.
#include "corvex/api/corvex.h"

#include "JpegReadBack.h"
#include "PngReadBack.h"
#include "tests/support/ExifTool.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

// Stored size of every generated picture: wide, so that Orientation 5 to 8 make it 32 x 64 and the
// expected size shows whether width and height were swapped.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

// The picture's four quarters: red, green / blue, white (top left, top right / bottom
// left, bottom right), so that every turn and mirror puts another colour in each corner.
QImage Quarters(QImage::Format format)
{
    // The fills cover every pixel, so the image needs no clearing first.
    QImage picture(kWidth, kHeight, format);
    QPainter painter(&picture);
    const int w = kWidth / 2, h = kHeight / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::green);
    painter.fillRect(0, h, w, h, Qt::blue);
    painter.fillRect(w, h, w, h, Qt::white);
    return picture;
}

// Quality 95 applies to JPEG; the PNG rows depend only on the pixels kept. Returns an empty array
// if Qt has no writer for the format, and each caller's isEmpty check catches that.
QByteArray Encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, 95);
    return bytes;
}

// A big-endian TIFF block of one IFD entry: Orientation.
QByteArray OrientationTiff(quint16 orientation)
{
    // The block is 26 bytes: an 8-byte header pointing at offset 8, a 2-byte entry count of 1,
    // then one 12-byte entry whose first 8 bytes give the tag, the SHORT type and a count of 1.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    // The value goes high byte first, matching the "MM" byte order; orientation 6 becomes 0x00,
    // 0x06.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    // Two bytes pad the entry's four-byte value field, and four zero bytes end the IFD chain with
    // no next directory.
    tiff += QByteArray(6, '\0');
    return tiff;
}

QByteArray BigEndian32(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

quint32 Crc32(const QByteArray &bytes)
{
    // PNG's CRC-32 computed bit by bit: each of the 8 rounds shifts right and XORs the reflected
    // polynomial in only when the bit shifted out was 1. The mask is 0u - 1, all ones, in that
    // case and 0 otherwise.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray JpegTurned(const QImage &picture, quint16 orientation)
{
    // Qt's writer adds no EXIF of its own, so the inserted segment is the only Orientation the
    // decoder sees.
    const QByteArray jpeg = Encoded(picture, "jpeg");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + OrientationTiff(orientation);
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    // The APP1 segment goes right after the two-byte start-of-image marker. Its length field
    // counts itself, so with a payload of 6 + 26 = 32 bytes it reads 34.
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// The PNG with an eXIf chunk after its header.
QByteArray PngTurned(const QImage &picture, quint16 orientation)
{
    const QByteArray png = Encoded(picture, "png");
    const QByteArray typeAndData = "eXIf" + OrientationTiff(orientation);
    // A chunk's length field counts only its data, not the 4-byte type, while the CRC covers type
    // and data together.
    const QByteArray chunk =
        BigEndian32(quint32(typeAndData.size() - 4)) + typeAndData + BigEndian32(Crc32(typeAndData));
    // The 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4 CRC bytes
    // make 25.
    constexpr int kAfterHeader = 8 + 25;
    return png.left(kAfterHeader) + chunk + png.mid(kAfterHeader);
}

// The JPEG with its frame header saying 0 x 0 pixels.
QByteArray JpegWithoutSize(const QImage &picture)
{
    QByteArray jpeg = Encoded(picture, "jpeg");
    // Only the baseline frame marker is looked for. A JPEG written another way yields an empty
    // array, which pictures() then fails on its isEmpty check.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    // Skipping the marker (2), the segment length (2) and the precision (1) reaches the 2-byte
    // height and 2-byte width, and both become zero.
    jpeg.replace(frame + 5, 4, QByteArray(4, '\0'));
    return jpeg;
}

// The PNG with one byte of its pixel data changed, which its checksum gives away.
QByteArray PngDamaged(const QImage &picture)
{
    QByteArray png = Encoded(picture, "png");
    // Found at the chunk type, so data + 10 is the sixth byte of the compressed data.
    const qsizetype data = png.indexOf("IDAT");
    if (data < 0)
        return {};
    // XOR with 0x55 always changes the byte, so the stored CRC can no longer match.
    png[data + 10] = char(png[data + 10] ^ 0x55);
    return png;
}

struct Rgb
{
    int red, green, blue;
};

Rgb ColourOf(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'R':
        return {255, 0, 0};
    case 'G':
        return {0, 255, 0};
    case 'B':
        return {0, 0, 255};
    default:
        // 'W' and any other letter fall here and mean white.
        return {255, 255, 255};
    }
}

} // namespace

class TestCorvexPictures : public QObject
{
    Q_OBJECT

    uint32_t m_handle = 0;
    // Recreated by init() before every test function and data row, so each row starts from an
    // empty directory. That lets the failure rows check that no output appeared.
    std::unique_ptr<QTemporaryDir> m_work;

private slots:
    void initTestCase()
    {
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
    }
    void cleanupTestCase() { corvexlib_uninit(m_handle); }
    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
    }

    void pictures_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("corners"); // top left, top right, bottom left, bottom right; empty: not looked at
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("exif"); // the input carries an EXIF Orientation, the output 1

        const QImage rgb = Quarters(QImage::Format_RGB32);
        const QSize wide(kWidth, kHeight), tall(kHeight, kWidth);
        // What each EXIF Orientation shows of the stored picture RG/BW.
        const char *const shown[] = {"RGBW", "GRWB", "WBGR", "BWRG", "RBGW", "BRWG", "WGBR", "GWRB"};
        for (int orientation = 1; orientation <= 8; ++orientation) {
            QTest::addRow("jpeg, orientation %d, to png", orientation)
                << JpegTurned(rgb, quint16(orientation)) << CORVEX_FORMAT_PNG << true
                << (orientation >= 5 ? tall : wide) << shown[orientation - 1] << 3 << 8 << true;
        }
        QTest::newRow("jpeg, orientation 6, to jpeg")
            << JpegTurned(rgb, 6) << CORVEX_FORMAT_JPEG << true << tall << "BRWG" << 3 << 8 << true;
        QTest::newRow("png, orientation 8 in eXIf, to jpeg")
            << PngTurned(rgb, 8) << CORVEX_FORMAT_JPEG << true << tall << "GWRB" << 3 << 8 << true;

        QImage translucent = Quarters(QImage::Format_ARGB32);
        translucent.setPixel(0, 0, qRgba(10, 20, 30, 40));
        QTest::newRow("png with alpha, to png")
            << Encoded(translucent, "png") << CORVEX_FORMAT_PNG << true << wide << "RGBW" << 4 << 8 << false;
        QTest::newRow("png with alpha, to jpeg")
            << Encoded(translucent, "png") << CORVEX_FORMAT_JPEG << true << wide << "RGBW" << 3 << 8 << false;
        QTest::newRow("16-bit png, to png") << Encoded(Quarters(QImage::Format_RGBX64), "png") << CORVEX_FORMAT_PNG
                                            << true << wide << "RGBW" << 3 << 16 << false;
        QTest::newRow("16-bit png, to jpeg") << Encoded(Quarters(QImage::Format_RGBX64), "png") << CORVEX_FORMAT_JPEG
                                             << true << wide << "RGBW" << 3 << 8 << false;
        QTest::newRow("grey jpeg, to jpeg") << Encoded(Quarters(QImage::Format_Grayscale8), "jpeg")
                                            << CORVEX_FORMAT_JPEG << true << wide << "" << 1 << 8 << false;

        QTest::newRow("jpeg of 0 x 0 pixels")
            << JpegWithoutSize(rgb) << CORVEX_FORMAT_JPEG << false << QSize() << "" << 0 << 0 << false;
        QTest::newRow("jpeg cut in its header")
            << Encoded(rgb, "jpeg").left(120) << CORVEX_FORMAT_PNG << false << QSize() << "" << 0 << 0 << false;
        QTest::newRow("png with damaged pixel data")
            << PngDamaged(rgb) << CORVEX_FORMAT_PNG << false << QSize() << "" << 0 << 0 << false;
    }
    void pictures()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, format);
        QFETCH(bool, converted);
        QFETCH(QSize, size);
        QFETCH(QString, corners);
        QFETCH(int, channels);
        QFETCH(int, bitDepth);
        QFETCH(bool, exif);
        QVERIFY(!input.isEmpty());

        // Every input is a JPEG or PNG under a .heic name, which is why request.pictures must ask
        // for such files to be taken.
        const QString photo = m_work->filePath("picture.heic");
        const QString output = m_work->filePath(format == CORVEX_FORMAT_PNG ? "out.png" : "out.jpg");
        {
            QFile file(photo);
            // The braces close the file before the library opens it, so the written bytes are
            // flushed to disk.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        }
        // The request holds raw pointers into these arrays, so the arrays must outlive the
        // corvexlib_convert call.
        const QByteArray photoPath = QFile::encodeName(photo);
        const QByteArray outputPath = QFile::encodeName(output);
        corvex_request request;
        corvexlib_requestDefaults(&request);
        request.inputPath = photoPath.constData();
        request.outputPath = outputPath.constData();
        request.format = format;
        request.pictures = 1;
        const int32_t result = corvexlib_convert(m_handle, &request);
        if (!converted) {
            // A zero low byte means failure, and CORVEX_FAILURE_OF then gives the reason.
            QCOMPARE(result & 0xFF, 0);
            QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_NOT_DECODED);
            QVERIFY(!QFile::exists(output));
            return;
        }
        QVERIFY2((result & 0xFF) != 0, qPrintable(QString::number(CORVEX_FAILURE_OF(result))));

        int width = 0, height = 0, samples = 0, depth = 8;
        std::vector<int> pixels; // as 8-bit samples
        if (format == CORVEX_FORMAT_PNG) {
            const DecodedPng png = ReadPng(outputPath.toStdString());
            QVERIFY(png.ok);
            width = png.width;
            height = png.height;
            samples = png.channels;
            depth = png.bitDepth;
            for (const uint16_t sample : png.samples)
                pixels.push_back(png.bitDepth == 16 ? sample >> 8 : sample);
            if (samples == 4) // the one translucent pixel keeps its alpha
                QCOMPARE(pixels[3], 40);
        } else {
            const DecodedJpeg jpeg = ReadJpeg(outputPath.toStdString());
            QVERIFY(jpeg.ok);
            width = jpeg.width;
            height = jpeg.height;
            samples = jpeg.components;
            pixels.assign(jpeg.pixels.begin(), jpeg.pixels.end());
        }
        QCOMPARE(QSize(width, height), size);
        QCOMPARE(samples, channels);
        QCOMPARE(depth, bitDepth);
        // The centre of each quarter, well away from JPEG's blurred edges.
        const QPoint centres[] = {{width / 4, height / 4},
                                  {3 * width / 4, height / 4},
                                  {width / 4, 3 * height / 4},
                                  {3 * width / 4, 3 * height / 4}};
        // For a 64 x 32 output the centres are (16,8), (48,8), (16,24) and (48,24). The top-right
        // one then starts at (8*64+48)*3 = 1680.
        for (int corner = 0; corner < corners.size(); ++corner) {
            const Rgb expected = ColourOf(corners[corner]);
            const size_t at =
                (size_t(centres[corner].y()) * size_t(width) + size_t(centres[corner].x())) * size_t(samples);
            const int actual[3] = {pixels[at], pixels[at + 1], pixels[at + 2]};
            const int wanted[3] = {expected.red, expected.green, expected.blue};
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(actual[c] - wanted[c]) <= 40,
                         qPrintable(QStringLiteral("quarter %1 channel %2: %3").arg(corner).arg(c).arg(actual[c])));
        }
        if (!exif)
            return;
        // The picture stands upright, and says so.
        const QJsonObject tags = ExifTool(output);
        QVERIFY(!tags.isEmpty());
        // The file must both be rotated and reset its tag, or a viewer would turn it a second
        // time.
        QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
    }

    // Callers that do not ask for pictures, or know only the first version of the request,
    // get what the library always gave them for a file that is no HEIF photo.
    void picturesOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pictures");
        const QImage rgb = Quarters(QImage::Format_RGB32);
        QTest::newRow("jpeg, not asked") << Encoded(rgb, "jpeg") << CORVEX_REQUEST_VERSION << 0;
        QTest::newRow("png, not asked") << Encoded(rgb, "png") << CORVEX_REQUEST_VERSION << 0;
        // Version 1 has no pictures field, so the 1 set here must be ignored.
        QTest::newRow("jpeg, asked in a field version 1 lacks") << Encoded(rgb, "jpeg") << 1 << 1;
    }
    void picturesOnlyWhenAsked()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, version);
        QFETCH(int, pictures);
        const QString photo = m_work->filePath("picture.heic");
        const QString output = m_work->filePath("out.jpg");
        {
            QFile file(photo);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        }
        const QByteArray photoPath = QFile::encodeName(photo);
        const QByteArray outputPath = QFile::encodeName(output);
        corvex_request request;
        corvexlib_requestDefaults(&request);
        // The version is set after the defaults, so only that field differs from a current
        // caller's request.
        request.version = version;
        request.inputPath = photoPath.constData();
        request.outputPath = outputPath.constData();
        request.pictures = pictures;
        // No format is set, so the default from corvexlib_requestDefaults applies, and nothing
        // must be written whatever it is.
        const int32_t result = corvexlib_convert(m_handle, &request);
        QCOMPARE(result & 0xFF, 0);
        QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_NOT_DECODED);
        QVERIFY(!QFile::exists(output));
    }

    // The colour profile a JPEG carries goes with its picture.
    void jpegProfileKept_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("to jpeg") << CORVEX_FORMAT_JPEG;
        QTest::newRow("to png") << CORVEX_FORMAT_PNG;
    }
    void jpegProfileKept()
    {
        QFETCH(int, format);
        QImage picture = Quarters(QImage::Format_RGB32);
        // Qt embeds this colour space as an ICC profile when it writes the JPEG.
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString photo = m_work->filePath("p3.heic");
        const QString output = m_work->filePath(format == CORVEX_FORMAT_PNG ? "out.png" : "out.jpg");
        {
            QFile file(photo);
            // Orientation 6 makes the picture rotate as well, so the profile must survive that
            // path too.
            const QByteArray jpeg = JpegTurned(picture, 6);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
        }
        const QByteArray photoPath = QFile::encodeName(photo);
        const QByteArray outputPath = QFile::encodeName(output);
        corvex_request request;
        corvexlib_requestDefaults(&request);
        request.inputPath = photoPath.constData();
        request.outputPath = outputPath.constData();
        request.format = format;
        request.pictures = 1;
        QVERIFY((corvexlib_convert(m_handle, &request) & 0xFF) != 0);
        const QImage written(output);
        // QImage reads back the embedded profile, and the comparison needs it to match Display P3
        // exactly.
        QCOMPARE(written.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }
};

QTEST_MAIN(TestCorvexPictures)
#include "tst_corvex_pictures.moc"
