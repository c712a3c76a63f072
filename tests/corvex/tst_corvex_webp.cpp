// The decoder library's WebP output (CORVEX_FORMAT_WEBP) on real phone photos: upright,
// as close to libheif's decode as cwebp gets from that decode, profile and EXIF kept.
#include "corvex/api/corvex.h"

#include "HeicFixture.h"
#include "LibraryConvert.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <webp/decode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Photo paths in the data rows are relative to this folder.
const QString kPhotos = kTestPhotos;

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// channels is 3 for RGB or 4 for RGBA, and samples holds packed rows of width × channels bytes.
// When ok is false, the samples are not meaningful.
struct DecodedWebp
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> samples;
};

// libwebp's own decode, RGB or RGBA.
DecodedWebp DecodeWebp(const QByteArray &bytes, bool withAlpha = false)
{
    DecodedWebp decoded;
    WebPDecoderConfig config;
    if (bytes.isEmpty() || WebPInitDecoderConfig(&config) == 0)
        return decoded;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    // WebPGetFeatures reads only the header, giving the size needed to allocate the buffer before
    // decoding.
    if (WebPGetFeatures(data, size_t(bytes.size()), &config.input) != VP8_STATUS_OK)
        return decoded;
    decoded.width = config.input.width;
    decoded.height = config.input.height;
    decoded.channels = withAlpha ? 4 : 3;
    decoded.samples.resize(size_t(decoded.width) * size_t(decoded.height) * size_t(decoded.channels));
    config.output.colorspace = withAlpha ? MODE_RGBA : MODE_RGB;
    // With external memory, libwebp decodes straight into samples using the stride and size given.
    // WebPFreeDecBuffer then releases only what libwebp allocated itself, not this vector.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded.samples.data();
    config.output.u.RGBA.stride = decoded.width * decoded.channels;
    config.output.u.RGBA.size = decoded.samples.size();
    decoded.ok = WebPDecode(data, size_t(bytes.size()), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return decoded;
}

// The chunk of that name in a WebP file, or empty.
QByteArray Chunk(const QByteArray &bytes, const char *name)
{
    const WebPData data{reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
    // A copy_data of 0 makes the mux refer to bytes without copying them. The chunk therefore
    // points into bytes and is copied into a new QByteArray before the mux is deleted.
    const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&data, 0), &WebPMuxDelete);
    WebPData chunk{};
    if (!mux || WebPMuxGetChunk(mux.get(), name, &chunk) != WEBP_MUX_OK)
        return {};
    return QByteArray(reinterpret_cast<const char *>(chunk.bytes), qsizetype(chunk.size));
}

} // namespace

class TestCorvexWebp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void matchesCwebpOnLibheifsDecode_data();
    void matchesCwebpOnLibheifsDecode();
    void longestSide_data();
    void longestSide();
    void noExifWhenNotKept();
    void inMemoryIsTheFile();
    void unwritableOutput_data();
    void unwritableOutput();
    void alphaKept();

private:
    QString outputPath(const QString &name) const { return m_work->filePath(name); }
    int32_t convert(const QString &photo, const QString &output, int quality, int maxSide = 0, bool keepExif = true,
                    int32_t format = CORVEX_FORMAT_WEBP) const;

    uint32_t m_handle = 0;
    std::unique_ptr<QTemporaryDir> m_work;
};

// The defaults are no size limit, EXIF kept and WebP output. The low byte of the result is the
// success flag.
int32_t TestCorvexWebp::convert(const QString &photo, const QString &output, int quality, int maxSide, bool keepExif,
                                int32_t format) const
{
    return ConvertToFile(m_handle, photo, output, format, quality, maxSide, keepExif);
}

void TestCorvexWebp::initTestCase()
{
    REQUIRE_TEST_PHOTOS();
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
}

void TestCorvexWebp::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

void TestCorvexWebp::init()
{
    // Qt calls init before each test row, so every row starts in an empty folder. Otherwise
    // unwritableOutput's "folder" and "file" would already exist from the previous row.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestCorvexWebp::matchesCwebpOnLibheifsDecode_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("turnedByExif"); // libheif's decode still needs the EXIF turn
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("displayP3"); // with its profile and EXIF block, else neither
    // A 12 MP grid in Display P3, on the direct way's 4:2:0 planes.
    QTest::newRow("12-mp-grid-p3") << "pillow_heif/pug.heic" << 4032 << 3024 << false << 90 << true;
    QTest::newRow("turned-by-container") << "libvips/heic-orientation-6.heic" << 3024 << 4032 << false << 75 << true;
    QTest::newRow("turned-by-exif") << "libvips/Example1.heic" << 3024 << 4032 << true << 90 << true;
    // Limited range: RGB rows from libheif.
    QTest::newRow("limited-range-rows") << "libheif/example.heic" << 1280 << 854 << false << 90 << false;
    // 4:4:4: RGB rows too, as 4:4:4 planes go to a JPEG alone.
    QTest::newRow("444-rows") << "pillow_heif/RGB_8_chroma444.heif" << 29 << 100 << false << 90 << false;
}

void TestCorvexWebp::matchesCwebpOnLibheifsDecode()
{
    QFETCH(QString, photo);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, turnedByExif);
    QFETCH(int, quality);
    QFETCH(bool, displayP3);
    const QString output = outputPath("out.webp");
    const int32_t result = convert(kPhotos + photo, output, quality);
    QVERIFY2(result & 0xff, qPrintable(QStringLiteral("result %1").arg(result)));
    const QByteArray bytes = ReadAll(output);
    // A WebP file is "RIFF", a 4-byte size, then "WEBP".
    QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
    const DecodedWebp ours = DecodeWebp(bytes);
    QVERIFY(ours.ok);
    QCOMPARE(ours.width, width);
    QCOMPARE(ours.height, height);

    // 8-bit RGB, 3 bytes per pixel, the same layout DecodeWebp gives for ours, so the two can be
    // compared sample for sample.
    HeifPixels reference = DecodeWithLibheif(Local(kPhotos + photo), false);
    QVERIFY(reference.ok);
    if (turnedByExif)
        reference = TurnedClockwise(reference);
    QCOMPARE(reference.width, width);
    QCOMPARE(reference.height, height);

    // cwebp at the same quality, from libheif's decode written losslessly.
    const QString referencePng = outputPath("reference.png");
    // QImage wraps this buffer without copying it, so reference must stay alive until the save
    // below.
    const QImage image(reference.samples.data(), reference.width, reference.height, reference.width * 3,
                       QImage::Format_RGB888);
    // Quality 100 is the least compression: the fastest, and lossless all the same.
    QVERIFY(image.save(referencePng, "PNG", 100));
    const QString cwebpOutput = outputPath("cwebp.webp");
    QProcess cwebp;
    cwebp.start(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-q"), QString::number(quality),
                                          referencePng, QStringLiteral("-o"), cwebpOutput});
    // Waits up to two minutes for the 12 MP rows.
    QVERIFY(cwebp.waitForFinished(120000));
    QCOMPARE(cwebp.exitCode(), 0);
    const DecodedWebp plain = DecodeWebp(ReadAll(cwebpOutput));
    QVERIFY(plain.ok);

    const double ourPsnr = Psnr(ours.samples, reference.samples);
    const double plainPsnr = Psnr(plain.samples, reference.samples);
    qInfo("PSNR ours %.2f dB, cwebp -q %d %.2f dB; sizes %lld and %lld bytes", ourPsnr, quality, plainPsnr,
          qlonglong(bytes.size()), qlonglong(QFile(cwebpOutput).size()));
    // Ours may fall at most 1 dB below cwebp's PSNR at the same quality, both measured against
    // libheif's decode.
    QVERIFY2(ourPsnr >= plainPsnr - 1.0, qPrintable(QStringLiteral("%1 dB against %2").arg(ourPsnr).arg(plainPsnr)));

    // The photo's profile and EXIF block kept, the latter saying upright.
    const QByteArray icc = Chunk(bytes, "ICCP");
    const QByteArray exif = Chunk(bytes, "EXIF");
    if (!displayP3) {
        QVERIFY(exif.isEmpty()); // the photo has none
    } else {
        // An ICC profile starts with a 128-byte header, and the colour space signature sits at
        // offset 16.
        QVERIFY(icc.size() > 128);
        QCOMPARE(icc.mid(16, 4), QByteArray("RGB "));
        // The EXIF block must begin with a TIFF byte-order mark, little- or big-endian.
        QVERIFY(exif.startsWith("II*") || exif.startsWith("MM"));
        const QJsonObject tags = ExifTool(output);
        // Orientation 1 says the pixels are already turned, including for the photo turned by
        // EXIF.
        QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
        QCOMPARE(tags.value("ICC_Profile:ProfileDescription").toString(), QStringLiteral("Display P3"));
    }
}

void TestCorvexWebp::longestSide_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 4032 × 3024 limited to 2048 gives 3024 × 2048 / 4032 = 1536. The other rows follow the same
    // rule: 4032 to 1000 gives 750, 854 at half size gives 427, and a limit above both sides
    // leaves 1280 × 854.
    QTest::newRow("landscape") << "pillow_heif/pug.heic" << 2048 << 2048 << 1536;
    QTest::newRow("turned-by-exif") << "libvips/Example1.heic" << 1000 << 750 << 1000;
    QTest::newRow("rows-of-libheif") << "libheif/example.heic" << 640 << 640 << 427;
    QTest::newRow("within-the-limit") << "libheif/example.heic" << 4000 << 1280 << 854;
}

void TestCorvexWebp::longestSide()
{
    QFETCH(QString, photo);
    QFETCH(int, maxSide);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString output = outputPath("scaled.webp");
    QVERIFY(convert(kPhotos + photo, output, 90, maxSide) & 0xff);
    const QByteArray bytes = ReadAll(output);
    const DecodedWebp scaled = DecodeWebp(bytes);
    QVERIFY(scaled.ok);
    QCOMPARE(scaled.width, width);
    QCOMPARE(scaled.height, height);
    // The libheif/ photo has no EXIF block, as the limited-range row checks, so only the others
    // are checked for EXIF sizes matching the scaled pixels.
    if (!photo.startsWith("libheif/")) {
        const QJsonObject tags = ExifTool(output);
        QCOMPARE(tags.value("EXIF:ExifImageWidth").toInt(), width);
        QCOMPARE(tags.value("EXIF:ExifImageHeight").toInt(), height);
    }
}

void TestCorvexWebp::noExifWhenNotKept()
{
    const QString output = outputPath("plain.webp");
    // keepExif false drops the EXIF chunk, while the ICC profile is still written.
    QVERIFY(convert(kPhotos + "libvips/heic-orientation-6.heic", output, 90, 0, false) & 0xff);
    const QByteArray bytes = ReadAll(output);
    QVERIFY(DecodeWebp(bytes).ok);
    QVERIFY(Chunk(bytes, "EXIF").isEmpty());
    QVERIFY(!Chunk(bytes, "ICCP").isEmpty());
}

void TestCorvexWebp::inMemoryIsTheFile()
{
    const QString photo = kPhotos + "libheif/example.heic";
    const QString output = outputPath("file.webp");
    QVERIFY(convert(photo, output, 80) & 0xff);
    const QByteArray input = QFile::encodeName(photo);
    uint8_t *data = nullptr;
    size_t size = 0;
    // Same photo and quality as the file above, but the library returns the bytes in memory
    // instead of writing a path.
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = input.constData();
    request.format = CORVEX_FORMAT_WEBP;
    request.quality = 80;
    request.memoryOut = &data;
    request.memorySizeOut = &size;
    QVERIFY(corvexlib_convert(m_handle, &request) & 0xff);
    // The buffer belongs to the caller and goes back through corvexlib_freeMemory. unique_ptr
    // skips the deleter if data stayed null.
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    QVERIFY(data != nullptr);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), ReadAll(output));
}

void TestCorvexWebp::unwritableOutput_data()
{
    QTest::addColumn<QString>("output"); // below the work folder
    QTest::addColumn<int>("systemError");
    QTest::newRow("missing-folder") << "missing/out.webp" << ENOENT;
    QTest::newRow("folder-in-the-way") << "folder" << EISDIR;
    QTest::newRow("file-as-folder") << "file/out.webp" << ENOTDIR;
}

void TestCorvexWebp::unwritableOutput()
{
    QFETCH(QString, output);
    QFETCH(int, systemError);
    // Obstacles for the rows: a directory where a file is named, and a plain file where a
    // directory is expected.
    QVERIFY(QDir(m_work->path()).mkdir("folder"));
    QFile file(outputPath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString photo = kPhotos + "libheif/example.heic";
    const int32_t webp = convert(photo, outputPath(output), 90);
    QCOMPARE(webp & 0xff, 0);
    // The failure kind and the system errno are both packed into the returned code and unpacked by
    // these macros.
    QCOMPARE(CORVEX_FAILURE_OF(webp), uint32_t(CORVEX_FAIL_OUTPUT_UNWRITABLE));
    QCOMPARE(CORVEX_ERRNO_OF(webp), systemError);
    // As for a JPEG there.
    QCOMPARE(webp, convert(photo, outputPath(output), 90, 0, true, CORVEX_FORMAT_JPEG));
    // The failed write must leave the directory in the way untouched.
    QVERIFY(QFileInfo(outputPath("folder")).isDir());
}

void TestCorvexWebp::alphaKept()
{
    const QString photo = outputPath("alpha.heic");
    // RGBA colours for the fixture: red fully transparent and blue fully opaque.
    const uint8_t transparentRed[4] = {255, 0, 0, 0};
    const uint8_t opaqueBlue[4] = {0, 0, 255, 255};
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, transparentRed, opaqueBlue, true, 0, 0));
    const QString output = outputPath("alpha.webp");
    QVERIFY(convert(photo, output, 90) & 0xff);
    // Decoded as RGBA, so alpha is read back too.
    const DecodedWebp webp = DecodeWebp(ReadAll(output), true);
    QVERIFY(webp.ok);
    QCOMPARE(webp.width, 64);
    // Each pixel is 4 bytes; x = 8 lies in the left part and x = 56 in the right.
    auto pixel = [&](int x, int y) { return webp.samples.data() + (size_t(y) * size_t(webp.width) + size_t(x)) * 4; };
    QCOMPARE(int(pixel(8, 32)[3]), 0);
    const uint8_t *right = pixel(56, 32);
    QCOMPARE(int(right[3]), 255);
    // Lossy coding may move the colour a little, so blue is accepted within 20 codes of pure.
    QVERIFY2(right[0] < 20 && right[1] < 20 && right[2] > 225, "opaque part lost its colour");
}

QTEST_GUILESS_MAIN(TestCorvexWebp)
#include "tst_corvex_webp.moc"
