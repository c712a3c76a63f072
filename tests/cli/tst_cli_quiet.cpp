// pixvane-convert on damaged photos: the decoders it reaches (dav1d, inside libheif too,
// and libavcodec) say nothing on the terminal; its stderr holds its own lines alone.
#include "tests/corvex/HeicFixture.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr char kAvifOpaque[] = "@avif";
constexpr char kAvifAlpha[] = "@avif-alpha";

// A small AVIF of libheif's AV1 encoder, a gradient, with or without alpha.
bool WriteAvif(const QString &path, bool withAlpha)
{
    constexpr int kWidth = 160, kHeight = 96;
    const int channels = withAlpha ? 4 : 3;
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight * channels);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                samples[(size_t(y) * kWidth + x) * channels + c] = uint16_t((x * 2 + y * (c + 1)) % 256);
    return WriteAvifFixture(QFile::encodeName(path).toStdString(), kWidth, kHeight, 8, samples, withAlpha, 0, 13, 0);
}

// Overwrites the coded data (all of the last box, 'mdat') as the damage says: its first
// bytes zeroed or set to 0xff, or a quarter of it in windows of made-up bytes spread all
// over it.
bool Damage(const QString &path, const QString &damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype data = bytes.lastIndexOf("mdat") + 4;
    constexpr qsizetype kWindows = 40;
    if (data <= 4 || bytes.size() < data + kWindows * 4)
        return false;
    if (damage == QLatin1String("zeroed"))
        std::fill(bytes.begin() + data, bytes.begin() + data + 12, char(0));
    else if (damage == QLatin1String("ff"))
        std::fill(bytes.begin() + data, bytes.begin() + data + 12, char(0xff));
    else {
        const qsizetype step = (bytes.size() - data) / kWindows;
        const qsizetype window = std::min<qsizetype>(step / 4, 64);
        for (qsizetype at = 1; at < kWindows; ++at)
            for (qsizetype i = 0; i < window; ++i)
                bytes[data + at * step + i] = char((i * 13 + at) & 0xff);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCliQuiet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }
    void decodersSayNothing_data();
    void decodersSayNothing();
};

void TestCliQuiet::decodersSayNothing_data()
{
    QTest::addColumn<QString>("photo"); // "@avif" and "@avif-alpha" are made here
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("converted");
    // dav1d refuses it ("Unknown OBU type"), then libheif, through its AV1 decoder.
    QTest::newRow("avif-zeroed-jpg") << kAvifOpaque << "zeroed"
                                     << "jpg" << false;
    QTest::newRow("avif-zeroed-png") << kAvifOpaque << "zeroed"
                                     << "png" << false;
    QTest::newRow("avif-ff-jpg") << kAvifOpaque << "ff"
                                 << "jpg" << false;
    // Alpha goes to libheif straight away; its colour and alpha images both through AV1.
    QTest::newRow("avif-alpha-zeroed-jpg") << kAvifAlpha << "zeroed"
                                           << "jpg" << false;
    QTest::newRow("avif-alpha-zeroed-png") << kAvifAlpha << "zeroed"
                                           << "png" << false;
    // A 12 MP grid: libavcodec refuses damaged tiles, libde265 decodes them after it.
    QTest::newRow("hevc-grid-scattered-jpg") << "exifr/heic-iphone.heic"
                                             << "scattered"
                                             << "jpg" << true;
    QTest::newRow("hevc-grid-scattered-png") << "exifr/heic-iphone.heic"
                                             << "scattered"
                                             << "png" << true;
}

void TestCliQuiet::decodersSayNothing()
{
    QFETCH(QString, photo);
    QFETCH(QString, damage);
    QFETCH(QString, format);
    QFETCH(bool, converted);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString input =
        work.filePath(photo.startsWith('@') ? QStringLiteral("photo.avif") : QStringLiteral("photo.heic"));
    if (photo.startsWith('@'))
        QVERIFY2(WriteAvif(input, photo == QLatin1String(kAvifAlpha)),
                 "libheif's AV1 encoder could not make the photo");
    else
        QVERIFY(QFile::copy(kTestPhotos + photo, input));
    QVERIFY(Damage(input, damage));

    const QString outputFolder = work.filePath(QStringLiteral("out"));
    const QString output = outputFolder + QStringLiteral("/photo.") + format;
    QProcess process;
    process.start(QStringLiteral(PIXVANE_CONVERT), {"-f", format, "-j", "1", "-o", outputFolder, input});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), converted ? 0 : 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString expected = converted ? QStringLiteral("[1/1] %1 -> %2\n1 converted, 0 failed\n").arg(input, output)
                                       : QStringLiteral("[1/1] %1: failed: the photo is damaged or not a HEIF photo\n"
                                                        "0 converted, 1 failed\n")
                                             .arg(input);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), expected);
    QCOMPARE(QFile::exists(output), converted);
}

QTEST_GUILESS_MAIN(TestCliQuiet)
#include "tst_cli_quiet.moc"
