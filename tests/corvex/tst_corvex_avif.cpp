#include "corvex/corvex.h"

#include "HeicFixture.h"
#include "JpegReadBack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

namespace {

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(squared, 1e-9));
}

std::array<double, 3> ChannelMeans(const std::vector<uint8_t> &rgb)
{
    std::array<double, 3> sums{};
    for (size_t i = 0; i < rgb.size(); ++i)
        sums[i % 3] += rgb[i];
    for (double &s : sums)
        s /= double(rgb.size() / 3);
    return sums;
}

// Gradients, a saturated block and a ramp of fine detail, of `bits` bits, with opaque
// alpha after each pixel when withAlpha.
std::vector<uint16_t> TestPicture(int width, int height, int bits, bool withAlpha)
{
    const int top = (1 << bits) - 1;
    const int channels = withAlpha ? 4 : 3;
    std::vector<uint16_t> samples(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t *pixel = samples.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            const bool saturated = x < width / 4;
            pixel[0] = saturated ? uint16_t(top * 250 / 255) : uint16_t(x * top / (width - 1));
            pixel[1] = saturated ? uint16_t(top * 10 / 255) : uint16_t(y * top / (height - 1));
            pixel[2] = uint16_t((x * 5 + y * 11) * (top + 1) / 256 % (top + 1));
            if (withAlpha)
                pixel[3] = uint16_t(top);
        }
    return samples;
}

// A little-endian TIFF block holding only the Orientation tag.
std::vector<uint8_t> OrientationExif(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
}

// Tightly packed RGB turned upright as the EXIF orientation (1, 3, 6 or 8) says.
std::vector<uint8_t> Upright(const std::vector<uint8_t> &rgb, int width, int height, int orientation, int &outWidth,
                             int &outHeight)
{
    const bool swaps = orientation == 6 || orientation == 8;
    outWidth = swaps ? height : width;
    outHeight = swaps ? width : height;
    std::vector<uint8_t> out(rgb.size());
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int sourceX = x, sourceY = y;
            if (orientation == 3) {
                sourceX = width - 1 - x;
                sourceY = height - 1 - y;
            } else if (orientation == 6) {
                sourceX = y;
                sourceY = height - 1 - x;
            } else if (orientation == 8) {
                sourceX = width - 1 - y;
                sourceY = x;
            }
            for (int c = 0; c < 3; ++c)
                out[(size_t(y) * size_t(outWidth) + size_t(x)) * 3 + size_t(c)] =
                    rgb[(size_t(sourceY) * size_t(width) + size_t(sourceX)) * 3 + size_t(c)];
        }
    return out;
}

// libheif's 8-bit RGB of a photo: deeper samples rounded to the nearest 8-bit value, alpha
// (opaque here) dropped.
std::vector<uint8_t> LibheifRgb8(const HeifPixels &pixels)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(pixels.width) * size_t(pixels.height) * 3);
    const uint32_t top = (1u << pixels.bits) - 1;
    const size_t sampleBytes = pixels.bits > 8 ? 2 : 1;
    for (size_t pixel = 0; pixel < size_t(pixels.width) * size_t(pixels.height); ++pixel)
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = (pixel * size_t(pixels.channels) + c) * sampleBytes;
            if (sampleBytes == 1) {
                rgb.push_back(pixels.samples[at]);
            } else {
                const uint32_t sample = pixels.samples[at] | uint32_t(pixels.samples[at + 1]) << 8;
                rgb.push_back(uint8_t((std::min(sample, top) * 255 + top / 2) / top));
            }
        }
    return rgb;
}

} // namespace

class TestCorvexAvif : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void matchesLibheif_data();
    void matchesLibheif();
    void damagedFailsCleanly_data();
    void damagedFailsCleanly();

private:
    QString outputPath(const QString &name) const { return m_work->filePath(name); }

    uint32_t m_handle = 0;
    std::unique_ptr<QTemporaryDir> m_work;
};

void TestCorvexAvif::initTestCase()
{
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
}

void TestCorvexAvif::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

void TestCorvexAvif::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestCorvexAvif::matchesLibheif_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("subsampling");
    QTest::addColumn<int>("matrix"); // of an nclx colour box; 0 for none (the stream's own: BT.601, full range)
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<int>("orientation"); // EXIF
    QTest::addColumn<bool>("withAlpha");
    // The JPEG's pixels are those of libheif's RGB encoded by libjpeg-turbo, bit for bit;
    // else (JPEG's own YCbCr handed on as it is) as close to libheif's RGB as JPEG allows.
    QTest::addColumn<bool>("sameAsLibheifRgb");
    QTest::addColumn<int>("lumaSampling"); // 2 for a 4:2:0 JPEG, 1 for 4:4:4

    QTest::newRow("8-bit-420-jpeg-ycbcr") << 200 << 120 << 8 << "420" << 0 << true << 1 << false << false << 2;
    QTest::newRow("8-bit-420-odd-sides") << 201 << 121 << 8 << "420" << 0 << true << 1 << false << false << 2;
    QTest::newRow("8-bit-420-bt709-limited") << 200 << 120 << 8 << "420" << 1 << false << 1 << false << true << 2;
    QTest::newRow("8-bit-420-bt601-limited") << 200 << 120 << 8 << "420" << 6 << false << 1 << false << true << 2;
    QTest::newRow("8-bit-444") << 200 << 120 << 8 << "444" << 0 << true << 1 << false << true << 1;
    QTest::newRow("8-bit-422") << 200 << 120 << 8 << "422" << 0 << true << 1 << false << true << 1;
    // libheif 1.15 has aom code 10 bits with the profile of 4:2:2 alone, which aom refuses
    // for 4:2:0 and 4:4:4.
    QTest::newRow("12-bit-420") << 200 << 120 << 12 << "420" << 0 << true << 1 << false << true << 2;
    QTest::newRow("10-bit-422") << 200 << 120 << 10 << "422" << 0 << true << 1 << false << true << 1;
    QTest::newRow("12-bit-444-bt709-limited") << 200 << 120 << 12 << "444" << 1 << false << 1 << false << true << 1;
    // Turned by the EXIF orientation: JPEG's YCbCr planes turned, or RGB read turned.
    QTest::newRow("8-bit-420-exif-6") << 200 << 120 << 8 << "420" << 0 << true << 6 << false << false << 2;
    QTest::newRow("8-bit-444-exif-8") << 200 << 120 << 8 << "444" << 0 << true << 8 << false << true << 1;
    QTest::newRow("12-bit-420-exif-3") << 200 << 120 << 12 << "420" << 0 << true << 3 << false << true << 2;
    // Alpha is libheif's: composed onto white from its RGBA (opaque here), chroma kept whole.
    QTest::newRow("alpha-falls-back") << 200 << 120 << 8 << "420" << 0 << true << 1 << true << true << 1;
}

void TestCorvexAvif::matchesLibheif()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(QString, subsampling);
    QFETCH(int, matrix);
    QFETCH(bool, fullRange);
    QFETCH(int, orientation);
    QFETCH(bool, withAlpha);
    QFETCH(bool, sameAsLibheifRgb);
    QFETCH(int, lumaSampling);
    constexpr int kQuality = 90;

    const QString photo = outputPath("photo.avif");
    const std::vector<uint8_t> exif = OrientationExif(orientation);
    QVERIFY(WriteAvifFixture(Local(photo), width, height, bits, TestPicture(width, height, bits, withAlpha), withAlpha,
                             matrix == 0 ? 0 : matrix, 13, matrix, qPrintable(subsampling), fullRange,
                             orientation == 1 ? nullptr : &exif));
    const QString output = outputPath("photo.jpg");
    QVERIFY(corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(),
                                 kQuality)
            & 0xff);
    const DecodedJpeg ours = ReadJpeg(Local(output));
    QVERIFY(ours.ok);
    QCOMPARE(ours.components, 3);
    QCOMPARE(ours.lumaHorizontalSampling, lumaSampling);
    QCOMPARE(ours.lumaVerticalSampling, lumaSampling);

    const HeifPixels decoded = DecodeWithLibheif(Local(photo), bits > 8, withAlpha);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.bits, bits);
    int uprightWidth = 0, uprightHeight = 0;
    const std::vector<uint8_t> reference =
        Upright(LibheifRgb8(decoded), decoded.width, decoded.height, orientation, uprightWidth, uprightHeight);
    QCOMPARE(ours.width, uprightWidth);
    QCOMPARE(ours.height, uprightHeight);
    const DecodedJpeg plain =
        DecodeJpegBytes(EncodePlainJpeg(reference, uprightWidth, uprightHeight, kQuality, lumaSampling == 1));
    QVERIFY(plain.ok);
    if (sameAsLibheifRgb) {
        QVERIFY(ours.pixels == plain.pixels);
        return;
    }
    const double ourPsnr = Psnr(ours.pixels, reference);
    const double plainPsnr = Psnr(plain.pixels, reference);
    qInfo("PSNR ours %.2f dB, plain libjpeg-turbo %.2f dB", ourPsnr, plainPsnr);
    QVERIFY(ourPsnr >= plainPsnr - 1.0);
    const auto ourMeans = ChannelMeans(ours.pixels);
    const auto referenceMeans = ChannelMeans(reference);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(ourMeans[c] - referenceMeans[c]) <= 0.5,
                 qPrintable(QStringLiteral("channel %1: %2 vs %3").arg(c).arg(ourMeans[c]).arg(referenceMeans[c])));
}

void TestCorvexAvif::damagedFailsCleanly_data()
{
    QTest::addColumn<QString>("damage");
    // The coded image cut off half way: its extent runs past the end of the file.
    QTest::newRow("truncated") << "truncated";
    // The coded image's first bytes (its sequence header) overwritten: dav1d refuses it,
    // and so does libheif after it.
    QTest::newRow("garbage-sequence-header") << "garbage";
}

// A damaged AVIF is not decoded, and leaves neither a file nor a half-written one.
void TestCorvexAvif::damagedFailsCleanly()
{
    QFETCH(QString, damage);
    const QString photo = outputPath("photo.avif");
    QVERIFY(WriteAvifFixture(Local(photo), 200, 120, 8, TestPicture(200, 120, 8, false), false, 0, 13, 0));
    QFile file(photo);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The coded image is all of the last box, 'mdat'.
    const int mdat = bytes.lastIndexOf("mdat") + 4;
    QVERIFY(mdat > 4);
    if (damage == "truncated")
        bytes.truncate(mdat + (bytes.size() - mdat) / 2);
    else
        std::fill(bytes.begin() + mdat, bytes.begin() + mdat + 12, char(0xff));
    QVERIFY(file.resize(0));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    const QString output = outputPath("photo.jpg");
    const int32_t result =
        corvexlib_decodeHeic(m_handle, QFile::encodeName(photo).constData(), QFile::encodeName(output).constData(), 90);
    QCOMPARE(result & 0xff, 0);
    QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_NOT_DECODED);
    QVERIFY(!QFile::exists(output));
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.avif"});
}

QTEST_GUILESS_MAIN(TestCorvexAvif)
#include "tst_corvex_avif.moc"
