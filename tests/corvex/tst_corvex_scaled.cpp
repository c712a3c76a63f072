// The decoder library's JPEG scaled to a longest side before it is encoded
// (corvexlib_decodeHeicScaledToMemory), on the ways a photo can go.
#include "corvex/api/corvex.h"

#include "HeicFixture.h"
#include "JpegReadBack.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The mean of each channel over a rectangle of tightly packed RGB samples.
std::array<double, 3> MeanColour(const std::vector<uint8_t> &rgb, int width, int x0, int y0, int x1, int y1)
{
    std::array<double, 3> sum{};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int channel = 0; channel < 3; ++channel)
                sum[size_t(channel)] += rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(channel)];
        }
    }
    for (double &channel : sum)
        channel /= double(x1 - x0) * double(y1 - y0);
    return sum;
}

struct ScaledJpeg
{
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

ScaledJpeg DecodeScaled(uint32_t handle, const char *path, int maxSide, bool withOutput = true)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    ScaledJpeg scaled;
    scaled.result = corvexlib_decodeHeicScaledToMemory(handle, path, 90, 1, maxSide, withOutput ? &data : nullptr,
                                                       withOutput ? &size : nullptr);
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    if (data != nullptr)
        scaled.bytes.assign(data, data + size);
    return scaled;
}

} // namespace

class TestCorvexScaled : public QObject
{
    Q_OBJECT

    uint32_t m_handle = 0;
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
    }
    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    // A large photo without a colour box goes the direct way, whose planes are scaled as they
    // are decoded; when its stream turns out to be limited range, only once every tile is
    // decoded, nothing of that is kept and libheif's decode is scaled instead. Either way
    // the colours are libheif's: limited range taken for full shifts them by 10 levels or more.
    // 4:4:4 photos, whose planes go to a JPEG of their own size as they are, are scaled
    // from RGB rows: the scaler takes 4:2:0 and 4:2:2 planes only.
    void scaledColoursAreLibheifs_data()
    {
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<QString>("subsampling");
        QTest::addColumn<bool>("avif");
        QTest::newRow("full-range stream: planes scaled while decoding") << true << "420" << false;
        QTest::newRow("limited-range stream: libheif's decode scaled") << false << "420" << false;
        QTest::newRow("4:4:4 HEIC") << true << "444" << false;
        QTest::newRow("4:4:4 AVIF") << true << "444" << true;
    }
    void scaledColoursAreLibheifs()
    {
        QFETCH(bool, fullRange);
        QFETCH(QString, subsampling);
        QFETCH(bool, avif);
        constexpr int kWidth = 1800, kHeight = 1200;
        std::vector<uint16_t> rgb(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint16_t *pixel = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
                const bool left = x < kWidth / 2;
                pixel[0] = left ? 230 : 30;
                pixel[1] = 40;
                pixel[2] = left ? 30 : 230;
            }
        }
        const std::string photo =
            Local(m_folder.filePath(avif ? QStringLiteral("halves.avif") : QStringLiteral("halves.heic")));
        // No colour box: the stream's own description alone says which range it is.
        const EncoderParameters range = fullRange ? EncoderParameters{} : EncoderParameters{{"x265:range", "limited"}};
        if (avif)
            QVERIFY(
                WriteAvifFixture(photo, kWidth, kHeight, 8, rgb, false, 0, 0, 6, qPrintable(subsampling), fullRange));
        else
            QVERIFY(
                WriteRgbFixture(photo, kWidth, kHeight, 8, rgb, 0, 0, 6, qPrintable(subsampling), fullRange, range));

        const ScaledJpeg scaled = DecodeScaled(m_handle, photo.c_str(), 600);
        QVERIFY(scaled.result & 0xFF);
        const DecodedJpeg ours = DecodeJpegBytes(scaled.bytes);
        QVERIFY(ours.ok);
        QCOMPARE(ours.width, 600);
        QCOMPARE(ours.height, 400);
        QCOMPARE(ours.components, 3);
        const HeifPixels reference = DecodeWithLibheif(photo, false);
        QVERIFY(reference.ok);
        // The middle of each half, away from the edge between them.
        for (const bool left : {true, false}) {
            const int centre = left ? 150 : 450; // of the scaled picture; three times that in the photo
            const auto mean = MeanColour(ours.pixels, ours.width, centre - 50, 100, centre + 50, 300);
            const auto expected =
                MeanColour(reference.samples, reference.width, 3 * centre - 150, 300, 3 * centre + 150, 900);
            for (size_t channel = 0; channel < 3; ++channel)
                QVERIFY2(std::abs(mean[channel] - expected[channel]) < 2.0,
                         qPrintable(QStringLiteral("%1 half, channel %2: %3 against libheif's %4")
                                        .arg(left ? "left" : "right")
                                        .arg(channel)
                                        .arg(mean[channel])
                                        .arg(expected[channel])));
        }
    }

    void refusesArguments_data()
    {
        QTest::addColumn<bool>("validHandle");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("withOutput");
        QTest::newRow("handle not given") << false << QByteArray("photo.heic") << true;
        QTest::newRow("empty path") << true << QByteArray("") << true;
        QTest::newRow("no output pointers") << true << QByteArray("photo.heic") << false;
    }
    void refusesArguments()
    {
        QFETCH(bool, validHandle);
        QFETCH(QByteArray, path);
        QFETCH(bool, withOutput);
        const ScaledJpeg scaled = DecodeScaled(validHandle ? m_handle : 0u, path.constData(), 100, withOutput);
        QCOMPARE(scaled.result & 0xFF, 0);
        QCOMPARE(CORVEX_FAILURE_OF(scaled.result), CORVEX_FAIL_ARGUMENT);
        QVERIFY(scaled.bytes.empty());
    }
};

QTEST_GUILESS_MAIN(TestCorvexScaled)
#include "tst_corvex_scaled.moc"
