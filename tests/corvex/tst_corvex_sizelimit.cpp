// The decoder library's largest file size (maxBytes) on real photos, through its C API: the
// output fits, close below the limit where a quality of 30 or more could fit, never above the
// quality asked for, scaled only when quality 30 does not fit; its picture is the photo's.
#include "corvex/api/corvex.h"

#include "LibraryConvert.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

struct Limited
{
    int32_t result = 0;
    corvex_fit fit{};
};

// A conversion with no size limit unless given; JPEG files named like photos are taken too.
Limited ConvertWithin(uint32_t handle, const QString &photo, const QString &output, int32_t format, int quality,
                      qint64 maxBytes = 0, int maxSide = 0)
{
    Limited limited;
    limited.result = ConvertAdjusted(handle, photo, output, format, [&](corvex_request &request) {
        request.quality = quality;
        request.pictures = 1;
        request.maxBytes = maxBytes;
        request.maxSide = maxSide;
        request.fitOut = &limited.fit;
    });
    return limited;
}

// The output decoded by an independent reader: Qt for a JPEG, dwebp and heif-convert for the others.
QImage Decoded(const QString &path, int32_t format, const QString &scratch)
{
    if (format == CORVEX_FORMAT_JPEG)
        return QImage(path).convertToFormat(QImage::Format_RGB888);
    QProcess reader;
    if (format == CORVEX_FORMAT_WEBP)
        reader.start(QStringLiteral("dwebp"), {path, QStringLiteral("-o"), scratch});
    else
        reader.start(QStringLiteral("heif-convert"), {path, scratch});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0)
        return {};
    return QImage(scratch).convertToFormat(QImage::Format_RGB888);
}

// Peak signal to noise ratio of two pictures of one size, RGB, in dB; 0 when they differ in size.
double Psnr(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 0;
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *left = a.constScanLine(y);
        const uchar *right = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x) {
            const double d = double(left[x]) - double(right[x]);
            squares += d * d;
        }
    }
    const double mean = squares / (double(a.width()) * a.height() * 3);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace

class TestCorvexSizeLimit : public QObject
{
    Q_OBJECT

    uint32_t m_handle = 0;
    QTemporaryDir m_work;
    QString m_namedJpeg; // a JPEG file named like a photo

    QString path(const QString &name) const { return m_work.filePath(name); }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(m_work.isValid());
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
        m_namedJpeg = path(QStringLiteral("shot.heic"));
        QCOMPARE(ConvertToFile(m_handle, kTestPhotos + QStringLiteral("pillow_heif/pug_1_2.heic"), m_namedJpeg,
                               CORVEX_FORMAT_JPEG, 95)
                     & 0xFF,
                 1);
    }
    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    void fitsTheLimit_data()
    {
        QTest::addColumn<QString>("photo"); // below the test photos, or "named jpeg"
        QTest::addColumn<int>("format");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("scaled");
        const QString iphone = QStringLiteral("exifr/heic-iphone.heic"); // 12 MP grid, Display P3
        const QString camera = QStringLiteral("pillow_heif/xiaomi.heic"); // 5 MP, 8 bits, no profile
        const QString named = QStringLiteral("named jpeg"); // 1280 x 1280, Display P3
        const QString small = QStringLiteral("oiio/IMG_7702_small.heic"); // 512 x 300
        const int jpeg = CORVEX_FORMAT_JPEG, webp = CORVEX_FORMAT_WEBP, avif = CORVEX_FORMAT_AVIF;
        QTest::newRow("iphone jpeg 2 MB") << iphone << jpeg << qint64(2 << 20) << false;
        QTest::newRow("iphone jpeg 1 MB") << iphone << jpeg << qint64(1 << 20) << false;
        QTest::newRow("iphone jpeg 300 KB") << iphone << jpeg << qint64(300 << 10) << true;
        QTest::newRow("iphone webp 1 MB") << iphone << webp << qint64(1 << 20) << false;
        QTest::newRow("iphone avif 500 KB") << iphone << avif << qint64(500 << 10) << false;
        QTest::newRow("camera jpeg 500 KB") << camera << jpeg << qint64(500 << 10) << false;
        QTest::newRow("camera jpeg 100 KB") << camera << jpeg << qint64(100 << 10) << true;
        QTest::newRow("camera webp 300 KB") << camera << webp << qint64(300 << 10) << false;
        QTest::newRow("camera avif 250 KB") << camera << avif << qint64(250 << 10) << false;
        QTest::newRow("named jpeg 200 KB") << named << jpeg << qint64(200 << 10) << false;
        QTest::newRow("named jpeg to webp 100 KB") << named << webp << qint64(100 << 10) << true;
        QTest::newRow("named jpeg to avif 20 KB") << named << avif << qint64(20 << 10) << true;
        QTest::newRow("small jpeg 1 MB") << small << jpeg << qint64(1 << 20) << false;
        QTest::newRow("small jpeg 20 KB") << small << jpeg << qint64(20 << 10) << false;
        QTest::newRow("small jpeg 8 KB") << small << jpeg << qint64(8 << 10) << true;
        QTest::newRow("small webp 10 KB") << small << webp << qint64(10 << 10) << false;
        QTest::newRow("small avif 5 KB") << small << avif << qint64(5 << 10) << false;
    }

    void fitsTheLimit()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        QFETCH(qint64, limit);
        QFETCH(bool, scaled);
        const int quality = 90;
        const QString input = photo == QLatin1String("named jpeg") ? m_namedJpeg : kTestPhotos + photo;
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString output = path(tag + QStringLiteral(".out"));
        const Limited limited = ConvertWithin(m_handle, input, output, format, quality, limit);
        QCOMPARE(limited.result & 0xFF, 1);
        const corvex_fit &fit = limited.fit;
        const qint64 size = QFileInfo(output).size();
        qInfo("%s: %lld bytes of %lld, quality %d, %d x %d, %d encodings", QTest::currentDataTag(), size, limit,
              fit.quality, fit.width, fit.height, fit.encodes);
        QCOMPARE(fit.bytes, size);
        QVERIFY2(size <= limit, qPrintable(QString::number(size)));
        QVERIFY(fit.quality >= 1 && fit.quality <= quality);
        QCOMPARE(fit.scaled != 0, scaled);
        QVERIFY2(fit.encodes >= 1 && fit.encodes <= 8, qPrintable(QString::number(fit.encodes)));

        // The whole picture at quality 30 tells whether scaling was needed.
        const QString lowest = path(tag + QStringLiteral(".q30"));
        QCOMPARE(ConvertWithin(m_handle, input, lowest, format, 30).result & 0xFF, 1);
        QCOMPARE(QFileInfo(lowest).size() > limit, scaled);
        if (scaled)
            QCOMPARE(fit.quality, 30);
        else if (fit.quality < quality)
            QVERIFY2(size >= limit * 9 / 10, qPrintable(QString::number(size)));

        // The picture is the photo's, at the size the outcome says: held against the library's
        // lossless PNG at that size.
        const QImage picture = Decoded(output, format, path(tag + QStringLiteral(".png")));
        QCOMPARE(picture.size(), QSize(fit.width, fit.height));
        const QImage full =
            QImage(lowest).isNull() ? Decoded(lowest, format, path(tag + QStringLiteral(".q30.png"))) : QImage(lowest);
        if (scaled) {
            QVERIFY(fit.width < full.width() && fit.height < full.height());
            QVERIFY(qAbs(double(fit.width) / fit.height - double(full.width()) / full.height()) < 0.01);
        } else {
            QCOMPARE(QSize(fit.width, fit.height), full.size());
        }
        const QString reference = path(tag + QStringLiteral(".reference.png"));
        QCOMPARE(
            ConvertWithin(m_handle, input, reference, CORVEX_FORMAT_PNG, 0, 0, std::max(fit.width, fit.height)).result
                & 0xFF,
            1);
        const double psnr = Psnr(picture, QImage(reference).convertToFormat(QImage::Format_RGB888));
        qInfo("PSNR %.1f dB", psnr);
        // Quality 30 on small pictures goes down to some 27 dB; another picture, a turned or
        // shifted one, or other colours give far less.
        QVERIFY2(psnr > 25, qPrintable(QString::number(psnr)));
        for (const QString &scratch : QDir(m_work.path()).entryList({tag + QStringLiteral(".*")}))
            QFile::remove(path(scratch));
    }

    // The profile and EXIF block alone are larger than the limit: nothing is written, and the
    // reason says so.
    void tooSmallALimitFails_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("format");
        QTest::addColumn<qint64>("limit");
        const QString small = QStringLiteral("oiio/IMG_7702_small.heic");
        QTest::newRow("jpeg") << small << CORVEX_FORMAT_JPEG << qint64(400);
        QTest::newRow("webp") << small << CORVEX_FORMAT_WEBP << qint64(400);
        QTest::newRow("avif") << small << CORVEX_FORMAT_AVIF << qint64(400);
        // Its EXIF block, maker notes and thumbnail, is some 190 KB: kept whole in an AVIF.
        QTest::newRow("camera avif, large exif")
            << QStringLiteral("pillow_heif/xiaomi.heic") << CORVEX_FORMAT_AVIF << qint64(150 << 10);
    }

    void tooSmallALimitFails()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        QFETCH(qint64, limit);
        const QString output = path(QStringLiteral("tiny.out"));
        QFile::remove(output);
        const Limited limited = ConvertWithin(m_handle, kTestPhotos + photo, output, format, 90, limit);
        QCOMPARE(limited.result & 0xFF, 0);
        QCOMPARE(CORVEX_FAILURE_OF(limited.result), CORVEX_FAIL_TOO_LARGE);
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(limited.fit.encodes, 0); // told only on success
    }

    // Without a limit, or for a PNG, maxBytes changes nothing and fitOut is left alone.
    void noLimitNoSearch_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("jpeg, no limit") << CORVEX_FORMAT_JPEG << qint64(0);
        QTest::newRow("png with a limit") << CORVEX_FORMAT_PNG << qint64(1000);
    }

    void noLimitNoSearch()
    {
        QFETCH(int, format);
        QFETCH(qint64, limit);
        const QString photo = kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic");
        const QString plain = path(QStringLiteral("plain.out"));
        const QString limited = path(QStringLiteral("limited.out"));
        QCOMPARE(ConvertToFile(m_handle, photo, plain, format, 90) & 0xFF, 1);
        const Limited result = ConvertWithin(m_handle, photo, limited, format, 90, limit);
        QCOMPARE(result.result & 0xFF, 1);
        QCOMPARE(result.fit.encodes, 0);
        QFile a(plain), b(limited);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }
};

QTEST_GUILESS_MAIN(TestCorvexSizeLimit)
#include "tst_corvex_sizelimit.moc"
