/*
 * Checks the quick-look side of the conversion code against real HEIC photos from the test photo
 * set. It covers the camera line built from make and model, the picture and details shown for
 * viewing, the size estimate for an output, and thumbnails, whether scaled from the photo or taken
 * from the photo's own thumbnail item. Each check is a data-driven pair: the _data slot fills rows
 * and the slot of the same name runs once per row. One DecoderLibrary handle is shared by every
 * slot, and the temporary directory made in initTestCase holds every file the real conversions
 * write. Expected values come from exiftool's reading of the photo, from the manifest table, or
 * from a full conversion written to disk and read back.
 */
#include "convert/DecoderLibrary.h"
#include "convert/FileNames.h"
#include "convert/PhotoConversion.h"
#include "convert/PhotoGlance.h"
#include "corvex/api/corvex.h"
#include "tests/support/ExifTool.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/TestPhotos.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Turns a path into the 8-bit file-name form the conversion calls take, the form QFile::decodeName
// turns back into a QString.
QByteArray Local(const QString &path)
{
    return QFile::encodeName(path);
}

// The manifest's photos with whether libheif decodes them.
QList<std::pair<QString, bool>> ManifestPhotos()
{
    QList<std::pair<QString, bool>> photos;
    // The manifest sits beside the photos; when it cannot be opened the list comes back empty, and
    // outputSize_data then fails its check for a non-empty list.
    QFile manifest(kTestPhotos + QStringLiteral("MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return photos;
    // The first line holds the column titles, so it is read and dropped before any row is parsed.
    manifest.readLine(); // the titles
    while (!manifest.atEnd()) {
        // Fields are split on tabs, and a row with 13 or fewer fields is skipped; the fourteenth
        // field, index 13, marks a decodable photo when it begins with "yes".
        const QList<QByteArray> fields = manifest.readLine().split('\t');
        if (fields.size() > 13)
            photos.append({QString::fromUtf8(fields[0]), fields[13].startsWith("yes")});
    }
    return photos;
}

// The mean of each channel, 0..255.
std::array<double, 3> MeanColour(const QImage &picture)
{
    // Converting to RGB32 lets every pixel be read as a QRgb whatever the source format; alpha
    // plays no part in the sums.
    const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
    std::array<double, 3> sum{};
    for (int y = 0; y < rows.height(); ++y) {
        for (int x = 0; x < rows.width(); ++x) {
            const QRgb p = rows.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    }
    // Each sum becomes a mean by dividing by the pixel count, so the result is in the same 0..255
    // range as one sample.
    for (double &channel : sum)
        channel /= double(rows.width()) * rows.height();
    return sum;
}

} // namespace

class TestPhotoGlance : public QObject
{
    Q_OBJECT

    DecoderLibrary decoder;
    // Held by pointer so it is made in initTestCase, after the photo check; QTemporaryDir removes
    // the directory and its files when the test object goes.
    std::unique_ptr<QTemporaryDir> work;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    // A model that already begins with the make, even in another letter case, stands alone rather
    // than being doubled; when one part is empty the other stands alone, and both empty give an
    // empty string.
    void camera_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("camera");
        QTest::newRow("make and model") << "Canon"
                                        << "EOS R5"
                                        << "Canon EOS R5";
        QTest::newRow("model repeats make") << "Canon"
                                            << "Canon EOS R5"
                                            << "Canon EOS R5";
        QTest::newRow("in another case") << "SAMSUNG"
                                         << "Samsung Galaxy S23"
                                         << "Samsung Galaxy S23";
        QTest::newRow("make only") << "Apple"
                                   << ""
                                   << "Apple";
        QTest::newRow("model only") << ""
                                    << "iPhone 12"
                                    << "iPhone 12";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
    }
    void camera()
    {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, camera);
        QCOMPARE(CameraText(make, model), camera);
    }

    // The details and size of real photos as exiftool reads them from the photo itself.
    void viewing_data()
    {
        QTest::addColumn<QString>("photo");
        for (const char *name : {"exifr/heic-iphone7.heic", "libvips/Example1.heic", "immich/samsung-one-ui-6.heic",
                                 "libheif/example.heic", "pillow_heif/xiaomi.heic"})
            QTest::newRow(name) << kTestPhotos + QLatin1String(name);
    }
    void viewing()
    {
        QFETCH(QString, photo);
        QImage picture;
        PhotoDetails details;
        // The photo must decode for viewing before exiftool is asked anything, so a row still
        // checks decoding on a machine without exiftool.
        QVERIFY(PhotoForViewing(decoder.handle(), Local(photo), &picture, &details).Converted());
        const QJsonObject tags = ExifTool(photo);
        // An empty tag object is taken to mean exiftool could not be run, and the rest of the row
        // is skipped rather than failed.
        if (tags.isEmpty())
            QSKIP("exiftool is not installed");
        const QString make = tags.value(QStringLiteral("EXIF:Make")).toString();
        const QString model = tags.value(QStringLiteral("EXIF:Model")).toString();
        // The camera text is empty exactly when exiftool finds neither a make nor a model.
        QCOMPARE(details.camera.isEmpty(), model.isEmpty() && make.isEmpty());
        // Ending with the model holds both when the make is put before it and when the model
        // stands alone; an empty model always passes.
        QVERIFY2(details.camera.endsWith(model), qPrintable(details.camera));
        QCOMPARE(details.taken, tags.value(QStringLiteral("EXIF:DateTimeOriginal")).toString());
        // Upright: the stored size, turned as the photo asks.
        QSize size(tags.value(QStringLiteral("File:ImageWidth")).toInt(),
                   tags.value(QStringLiteral("File:ImageHeight")).toInt());
        // EXIF orientations 5 to 8 include a quarter turn, so the stored width and height swap; a
        // 4032 by 3024 photo at orientation 6 is expected upright as 3024 by 4032.
        if (tags.value(QStringLiteral("EXIF:Orientation")).toInt() >= 5)
            size.transpose();
        QCOMPARE(picture.size(), size);
    }

    // The estimate is the size the conversion gives, at every quality the user might pick,
    // and a photo that does not convert is not estimated either.
    void outputSize_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("quality");
        // Every manifest photo gets three rows, such as "name q90", whether or not the manifest
        // marks it decodable.
        const auto photos = ManifestPhotos();
        QVERIFY(!photos.isEmpty());
        for (const auto &[name, decodes] : photos) {
            for (const int quality : {50, 90, 100})
                QTest::addRow("%s q%d", qPrintable(name), quality) << kTestPhotos + name << quality;
        }
    }
    void outputSize()
    {
        QFETCH(QString, photo);
        QFETCH(int, quality);
        ConvertSettings settings;
        settings.quality = quality;
        const QByteArray output = Local(work->filePath(QStringLiteral("real.jpg")));
        // Every row writes to the same file, so it is removed first and each row starts without
        // the previous row's output.
        QFile::remove(QFile::decodeName(output));
        const PhotoOutcome real = ConvertPhoto(decoder.handle(), Local(photo), output, settings);
        qint64 estimate = -1;
        const PhotoOutcome estimated = OutputSize(decoder.handle(), Local(photo), settings, &estimate);
        // Reasons are compared as integers so failing photos must fail for the same reason, not
        // only fail together.
        QCOMPARE(int(estimated.reason), int(real.reason));
        // A photo that does not convert has no file to measure, so only the matching reason is
        // checked.
        if (!real.Converted())
            return;
        const qint64 size = QFileInfo(QFile::decodeName(output)).size();
        // The estimate may be off by a tenth of the real size either way; for a real file of
        // 500000 bytes anything from 450000 to 550000 passes.
        QVERIFY2(std::abs(double(estimate - size)) <= 0.1 * double(size),
                 qPrintable(QStringLiteral("estimate %1, real %2").arg(estimate).arg(size)));
    }

    void outputSizeOfFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("maxSide");
        QTest::newRow("png") << int(OutputFormat::Png) << 0;
        QTest::newRow("webp") << int(OutputFormat::Webp) << 0;
        QTest::newRow("pdf") << int(OutputFormat::PdfEach) << 0;
        QTest::newRow("jpeg, longest side 1024") << int(OutputFormat::Jpeg) << 1024;
        QTest::newRow("webp, longest side 800") << int(OutputFormat::Webp) << 800;
    }
    void outputSizeOfFormats()
    {
        QFETCH(int, format);
        QFETCH(int, maxSide);
        const QString photo = kTestPhotos + QStringLiteral("libvips/Example1.heic");
        ConvertSettings settings;
        settings.format = OutputFormat(format);
        settings.maxSide = maxSide;
        // One file name serves every format here, since only its size is read.
        const QByteArray output = Local(work->filePath(QStringLiteral("real.out")));
        QVERIFY(ConvertPhoto(decoder.handle(), Local(photo), output, settings).Converted());
        qint64 estimate = -1;
        QVERIFY(OutputSize(decoder.handle(), Local(photo), settings, &estimate).Converted());
        const qint64 size = QFileInfo(QFile::decodeName(output)).size();
        QVERIFY2(std::abs(double(estimate - size)) <= 0.1 * double(size),
                 qPrintable(QStringLiteral("estimate %1, real %2").arg(estimate).arg(size)));
    }

    // Thumbnails look like the converted photo made small: upright, in sRGB.
    void thumbnail_data()
    {
        QTest::addColumn<QString>("photo");
        for (const char *name :
             {"libvips/Example1.heic", "libvips/heic-orientation-6.heic", "immich/samsung-one-ui-6.heic",
              "exifr/heic-iphone7.heic", "pillow_heif/arrow.heic", "libheif/example.heic",
              "metadata-extractor/Issue_487.heic", "metadata-extractor/Issue_437_dotnet.heic"})
            QTest::newRow(name) << kTestPhotos + QLatin1String(name);
    }
    void thumbnail()
    {
        QFETCH(QString, photo);
        QImage thumbnail;
        // Asking for side 96 means the longer side of the result is exactly 96, whichever way the
        // picture stands.
        QVERIFY(PhotoThumbnail(decoder.handle(), Local(photo), 96, &thumbnail).Converted());
        QCOMPARE(std::max(thumbnail.width(), thumbnail.height()), 96);
        // A thumbnail without a colour space is accepted as well as one marked sRGB.
        QVERIFY(!thumbnail.colorSpace().isValid() || thumbnail.colorSpace() == QColorSpace(QColorSpace::SRgb));

        const QByteArray output = Local(work->filePath(QStringLiteral("whole.jpg")));
        QVERIFY(ConvertPhoto(decoder.handle(), Local(photo), output, ConvertSettings()).Converted());
        QImage whole(QFile::decodeName(output));
        QVERIFY(!whole.isNull());
        // The conversion may carry the photo's colour space, so it is brought to sRGB to be
        // compared with the thumbnail.
        if (whole.colorSpace().isValid())
            whole.convertToColorSpace(QColorSpace::SRgb);
        // Both must be portrait or both landscape, which catches a thumbnail left unturned.
        QCOMPARE(thumbnail.width() < thumbnail.height(), whole.width() < whole.height());
        // Small enough that the two scalers' filters no longer differ; a turned or
        // mirrored picture still does.
        const QSize coarse = thumbnail.size() / 6;
        const double difference =
            MeanDifference(thumbnail.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                           whole.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
        const std::array<double, 3> made = MeanColour(thumbnail);
        // The whole conversion is scaled to the thumbnail's exact size so that both means cover
        // the same number of pixels.
        const std::array<double, 3> real =
            MeanColour(whole.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Photos with a thumbnail item of their own show that: the phone encoded it apart,
        // and its colours differ from the photo's by a few levels.
        for (size_t channel = 0; channel < 3; ++channel)
            QVERIFY2(
                std::abs(made[channel] - real[channel]) < 4.0,
                qPrintable(
                    QStringLiteral("channel %1: %2 against %3").arg(channel).arg(made[channel]).arg(real[channel])));
    }

    // The photo's own thumbnail item, upright, only when it is large enough; the photo's
    // reason when it cannot be read.
    void thumbnailItem_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("minSide");
        // An invalid QSize in a row means the call must give back no thumbnail at all.
        QTest::addColumn<QSize>("size"); // empty: no thumbnail given
        QTest::addColumn<int>("failure");
        QTest::newRow("landscape") << kTestPhotos + "exifr/heic-iphone7.heic" << 48 << QSize(320, 240) << 0;
        QTest::newRow("turned by the container")
            << kTestPhotos + "libvips/heic-orientation-6.heic" << 48 << QSize(240, 320) << 0;
        QTest::newRow("another phone's, turned")
            << kTestPhotos + "metadata-extractor/Issue_487.heic" << 48 << QSize(384, 512) << 0;
        QTest::newRow("turned by its EXIF block alone")
            << kTestPhotos + "metadata-extractor/Issue_437_dotnet.heic" << 48 << QSize(235, 512) << 0;
        QTest::newRow("too small for the side")
            << kTestPhotos + "exifr/heic-iphone7.heic" << 321 << QSize() << int(CORVEX_FAIL_NOT_DECODED);
        QTest::newRow("none in the photo")
            << kTestPhotos + "libvips/Example1.heic" << 48 << QSize() << int(CORVEX_FAIL_NOT_DECODED);
        QTest::newRow("damaged") << kTestPhotos + "pillow_heif/corrupted.heic" << 48 << QSize()
                                 << int(CORVEX_FAIL_NOT_DECODED);
        QTest::newRow("missing") << kTestPhotos + "no-such-photo.heic" << 48 << QSize()
                                 << int(CORVEX_FAIL_INPUT_UNREADABLE);
    }
    void thumbnailItem()
    {
        QFETCH(QString, photo);
        QFETCH(int, minSide);
        QFETCH(QSize, size);
        QFETCH(int, failure);
        uint8_t *data = nullptr;
        size_t bytes = 0;
        // The C entry point is called directly, receiving a buffer and its byte count through the
        // last two arguments.
        const int32_t result =
            corvexlib_thumbnailToMemory(decoder.handle(), Local(photo).constData(), minSide, 0, 85, &data, &bytes);
        // Whatever buffer the call returns is handed to corvexlib_freeMemory when the slot ends,
        // on every return path; a null pointer is never passed to it.
        const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
        // The failure part of the result must equal the row's code, 0 when nothing failed.
        QCOMPARE(int(CORVEX_FAILURE_OF(result)), failure);
        // The low byte of the result is non-zero exactly in the rows that expect a thumbnail.
        QCOMPARE((result & 0xFF) != 0, size.isValid());
        if (!size.isValid()) {
            QVERIFY(data == nullptr);
            return;
        }
        // The buffer is read as JPEG, and its size must be the upright size the row names.
        const QImage picture = QImage::fromData(data, int(bytes), "JPEG");
        QCOMPARE(picture.size(), size);
    }

    void thumbnailFailure_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("reason");
        QTest::newRow("damaged") << kTestPhotos + "pillow_heif/corrupted.heic" << int(FailureReason::PhotoDamaged);
        QTest::newRow("empty") << kTestPhotos + "pillow_heif/corrupted_empty.heic" << int(FailureReason::PhotoDamaged);
        QTest::newRow("truncated") << kTestPhotos + "pillow_heif/truncated.heic" << int(FailureReason::PhotoDamaged);
        QTest::newRow("missing") << kTestPhotos + "no-such-photo.heic" << int(FailureReason::PhotoMissing);
    }
    void thumbnailFailure()
    {
        QFETCH(QString, photo);
        QFETCH(int, reason);
        QImage thumbnail;
        // Damaged, empty and truncated files all report PhotoDamaged, while a missing file reports
        // PhotoMissing; no picture is left behind in any of these cases.
        QCOMPARE(int(PhotoThumbnail(decoder.handle(), Local(photo), 48, &thumbnail).reason), reason);
        QVERIFY(thumbnail.isNull());
    }
};

QTEST_GUILESS_MAIN(TestPhotoGlance)
#include "tst_photoglance.moc"
