// The decoder library's AVIF output (CORVEX_FORMAT_AVIF) on real phone photos: upright,
// as close to libheif's decode as heif-enc gets from that decode, profile and EXIF kept;
// read back by libheif's own AV1 decoder.
#include "corvex/api/corvex.h"

#include "HeicFixture.h"
#include "LibraryConvert.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString kPhotos = kTestPhotos;

// Converts to the 8-bit local file-name encoding that libheif's C calls take, so photo paths with
// non-ASCII characters still open.
std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // An output that cannot be opened reads as an empty array, so the checks that follow fail on
    // their comparisons instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Our file read back with libheif's own AV1 decoder (not the library's, registered in this
// process), every transformation property it has applied.
HeifPixels DecodeAvif(const QString &path, bool withAlpha = false)
{
    return DecodeWithLibheif(Local(path), false, withAlpha, "dav1d");
}

// Deleter for std::unique_ptr, so each early return in Describe still frees the context.
struct ContextFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
// Deleter for the primary image handle; it is released before the context that owns it is freed,
// because unique_ptrs are destroyed in reverse order.
struct HandleRelease
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};

// What the file's primary image carries besides its pixels, as libheif reads it.
struct Described
{
    // Stays false until every libheif read has succeeded, so callers can tell a failed read from
    // an image that has no profile.
    bool ok = false;
    QByteArray iccProfile;
    bool hasNclx = false;
    // -1 until an nclx box is read; otherwise libheif's matrix_coefficients value as an int.
    int matrix = -1;
    bool fullRange = false;
};

Described Describe(const QString &path)
{
    Described described;
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    // Any failing libheif step returns with ok still false and whatever fields were filled so far.
    if (heif_context_read_from_file(context.get(), Local(path).c_str(), nullptr).code != heif_error_Ok)
        return described;
    heif_image_handle *found = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &found).code != heif_error_Ok)
        return described;
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(found);
    // The size is zero when the image has no raw profile. The resize then leaves the array empty
    // and the read below is skipped.
    described.iccProfile.resize(qsizetype(heif_image_handle_get_raw_color_profile_size(handle.get())));
    if (!described.iccProfile.isEmpty()
        && heif_image_handle_get_raw_color_profile(handle.get(), described.iccProfile.data()).code != heif_error_Ok)
        return described;
    heif_color_profile_nclx *nclx = nullptr;
    // A missing nclx box is not a failure. ok still becomes true, with hasNclx false and matrix
    // -1.
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx != nullptr) {
        described.hasNclx = true;
        described.matrix = int(nclx->matrix_coefficients);
        described.fullRange = nclx->full_range_flag != 0;
        // The fields are copied out first, because the profile is freed here.
        heif_nclx_color_profile_free(nclx);
    }
    described.ok = true;
    return described;
}

} // namespace

class TestCorvexAvifOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void matchesHeifEncOnLibheifsDecode_data();
    void matchesHeifEncOnLibheifsDecode();
    void longestSide_data();
    void longestSide();
    void noExifWhenNotKept();
    void inMemoryDecodesAsTheFile();
    void unwritableOutput_data();
    void unwritableOutput();
    void alphaKept();

private:
    // Resolves inside the temporary directory that init() recreates before every test, so names
    // like "out.avif" never collide across rows.
    QString outputPath(const QString &name) const { return m_work->filePath(name); }
    void compareWithHeifEnc(const QString &photo, const QString &output, int quality, const HeifPixels &reference);
    // Defaults to AVIF with EXIF kept; the unwritable-output and alpha tests rely on these
    // defaults.
    int32_t convert(const QString &photo, const QString &output, int quality, int maxSide = 0, bool keepExif = true,
                    int32_t format = CORVEX_FORMAT_AVIF) const;

    // Set once in initTestCase and shared by every test. 0 means corvexlib_init failed.
    uint32_t m_handle = 0;
    // Replacing it in init() destroys the previous QTemporaryDir, which removes that directory and
    // its files by default.
    std::unique_ptr<QTemporaryDir> m_work;
};

int32_t TestCorvexAvifOutput::convert(const QString &photo, const QString &output, int quality, int maxSide,
                                      bool keepExif, int32_t format) const
{
    return ConvertToFile(m_handle, photo, output, format, quality, maxSide, keepExif);
}

void TestCorvexAvifOutput::initTestCase()
{
    REQUIRE_TEST_PHOTOS();
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
}

void TestCorvexAvifOutput::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

void TestCorvexAvifOutput::init()
{
    // init() runs before every data row, so each row starts in an empty directory.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestCorvexAvifOutput::matchesHeifEncOnLibheifsDecode_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("turnedByExif"); // libheif's decode still needs the EXIF turn
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("profile"); // the ICC profile's description; empty: none
    QTest::addColumn<bool>("hasExif");
    // A 12 MP grid in Display P3, on the direct way's 4:2:0 planes.
    QTest::newRow("12-mp-grid-p3") << "pillow_heif/pug.heic" << 4032 << 3024 << false << 90 << "Display P3" << true;
    QTest::newRow("turned-by-container") << "libvips/heic-orientation-6.heic" << 3024 << 4032 << false << 75
                                         << "Display P3" << true;
    QTest::newRow("turned-by-exif") << "libvips/Example1.heic" << 3024 << 4032 << true << 90 << "Display P3" << true;
    // Limited range: RGB rows from libheif.
    QTest::newRow("limited-range-rows") << "libheif/example.heic" << 1280 << 854 << false << 90 << "" << false;
    // Odd sides, so the 4:2:0 chroma planes have a half-covered last column and row.
    QTest::newRow("odd-sides-srgb-profile")
        << "libheif/rainbow-451x461.heic" << 451 << 461 << false << 90 << "GIMP built-in sRGB" << false;
    QTest::newRow("grey-odd-width") << "pillow_heif/L_8__29x100.heif" << 29 << 100 << false << 90 << "" << false;
    // A small 4:2:2 photo, through libheif's rows.
    QTest::newRow("422-planes") << "crabbyavif/blue_422.heic" << 320 << 240 << false << 60 << "" << false;
    // A camera's 10-bit 4:2:2 grid: its tiles rounded to 8 bits, their 4:2:2 planes made 4:2:0.
    QTest::newRow("camera-422-grid") << "pillow_heif/cat.hif" << 4240 << 2832 << false << 90 << "" << false;
}

void TestCorvexAvifOutput::matchesHeifEncOnLibheifsDecode()
{
    QFETCH(QString, photo);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, turnedByExif);
    QFETCH(int, quality);
    QFETCH(QString, profile);
    QFETCH(bool, hasExif);
    const QString output = outputPath("out.avif");
    // Takes the default maxSide and keepExif, so the output keeps full size and EXIF.
    const int32_t result = convert(kPhotos + photo, output, quality);
    // A nonzero low byte counts as success; unwritableOutput checks the failure fields, which are
    // read from the other bits.
    QVERIFY2(result & 0xff, qPrintable(QStringLiteral("result %1").arg(result)));
    const QByteArray bytes = ReadAll(output);
    // In an ISO BMFF file, bytes 4 to 11 hold the first box's type "ftyp" and its major brand,
    // which must be "avif".
    QCOMPARE(bytes.mid(4, 8), QByteArray("ftypavif"));
    const HeifPixels ours = DecodeAvif(output);
    QVERIFY(ours.ok);
    QCOMPARE(ours.width, width);
    QCOMPARE(ours.height, height);

    // The reference is libheif's decode of the source photo itself, with libheif's default decoder
    // choice.
    HeifPixels reference = DecodeWithLibheif(Local(kPhotos + photo), false);
    QVERIFY(reference.ok);
    // For these rows libheif's decode leaves the EXIF turn undone. The reference is turned once
    // clockwise, so a 4032 by 3024 decode becomes 3024 by 4032 to match the upright output.
    if (turnedByExif)
        reference = TurnedClockwise(reference);
    QCOMPARE(reference.width, width);
    QCOMPARE(reference.height, height);

    compareWithHeifEnc(photo, output, quality, reference);
    // A QVERIFY inside the helper returns only from the helper, so the failure is checked here to
    // stop this row.
    if (QTest::currentTestFailed())
        return;

    // The colours described: the photo's profile, and how the samples are coded.
    const Described described = Describe(output);
    QVERIFY(described.ok);
    QVERIFY(described.hasNclx);
    // Every row expects BT.601 full-range coding, including "limited-range-rows", so the output is
    // re-coded whatever the source's range was.
    QCOMPARE(described.matrix, int(heif_matrix_coefficients_ITU_R_BT_601_6));
    QVERIFY(described.fullRange);
    const QJsonObject tags = ExifTool(output);
    QCOMPARE(tags.value("ICC_Profile:ProfileDescription").toString(), profile);
    // The raw ICC profile must be present exactly when exiftool reports a profile description.
    QCOMPARE(described.iccProfile.isEmpty(), profile.isEmpty());
    // The EXIF block kept, saying upright, so that no viewer turns the picture again.
    QCOMPARE(tags.contains("EXIF:Orientation"), hasExif);
    if (hasExif)
        QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
}

// Our AVIF of the photo, decoded, against heif-enc's AVIF of libheif's decode of the photo
// (the reference, upright) at the same quality: PSNR within 1 dB of it.
void TestCorvexAvifOutput::compareWithHeifEnc(const QString &photo, const QString &output, int quality,
                                              const HeifPixels &reference)
{
    const QByteArray bytes = ReadAll(output);
    const HeifPixels ours = DecodeAvif(output);
    QVERIFY(ours.ok);
    // Equal sample counts mean the same width, height and channel count, which Psnr needs to
    // compare pixel by pixel.
    QCOMPARE(ours.samples.size(), reference.samples.size());
    // heif-enc at the same quality, from libheif's decode written losslessly.
    const QString referencePng = outputPath("reference.png");
    // QImage wraps the buffer without copying it. The row stride of width * 3 requires the
    // reference samples to be tightly packed 8-bit RGB.
    const QImage image(reference.samples.data(), reference.width, reference.height, reference.width * 3,
                       QImage::Format_RGB888);
    // For PNG, the quality value 100 affects only compression effort; the pixels are stored
    // losslessly either way.
    QVERIFY(image.save(referencePng, "PNG", 100));
    const QString heifEncOutput = outputPath("heif-enc.avif");
    QProcess heifEnc;
    // -A makes heif-enc write AVIF. It gets the same -q as our conversion, so both encoders are
    // compared at one quality setting.
    heifEnc.start(QStringLiteral("heif-enc"), {QStringLiteral("-A"), QStringLiteral("-q"), QString::number(quality),
                                               referencePng, QStringLiteral("-o"), heifEncOutput});
    // A five-minute limit (300000 ms) covers the largest grids, such as the 4240 by 2832 camera
    // photo.
    QVERIFY(heifEnc.waitForFinished(300000));
    QCOMPARE(heifEnc.exitCode(), 0);
    const HeifPixels plain = DecodeAvif(heifEncOutput);
    QVERIFY(plain.ok);
    QCOMPARE(plain.samples.size(), reference.samples.size());

    const double ourPsnr = Psnr(ours.samples, reference.samples);
    const double plainPsnr = Psnr(plain.samples, reference.samples);
    qInfo("%s: PSNR ours %.2f dB, heif-enc -q %d %.2f dB; sizes %lld and %lld bytes",
          qPrintable(QFileInfo(photo).fileName()), ourPsnr, quality, plainPsnr, qlonglong(bytes.size()),
          qlonglong(QFile(heifEncOutput).size()));
    // Passes when ours is at most 1 dB below heif-enc. For example, if heif-enc reaches 38.4 dB,
    // ours needs at least 37.4 dB.
    QVERIFY2(ourPsnr >= plainPsnr - 1.0, qPrintable(QStringLiteral("%1 dB against %2").arg(ourPsnr).arg(plainPsnr)));
}

void TestCorvexAvifOutput::longestSide_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 4032 by 3024 scaled so the longest side is 2048 gives 3024 * 2048 / 4032 = 1536.
    QTest::newRow("landscape") << "pillow_heif/pug.heic" << 2048 << 2048 << 1536;
    // Upright, the photo is 3024 by 4032, so the longest side is the height. Limiting it to 1000
    // gives a width of 3024 * 1000 / 4032 = 750.
    QTest::newRow("turned-by-exif") << "libvips/Example1.heic" << 1000 << 750 << 1000;
    // 1280 by 854 halved to 640 gives 427 exactly.
    QTest::newRow("rows-of-libheif") << "libheif/example.heic" << 640 << 640 << 427;
    // A limit above both sides leaves the 1280 by 854 size unchanged.
    QTest::newRow("within-the-limit") << "libheif/example.heic" << 4000 << 1280 << 854;
}

void TestCorvexAvifOutput::longestSide()
{
    QFETCH(QString, photo);
    QFETCH(int, maxSide);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString output = outputPath("scaled.avif");
    QVERIFY(convert(kPhotos + photo, output, 90, maxSide) & 0xff);
    const HeifPixels scaled = DecodeAvif(output);
    QVERIFY(scaled.ok);
    QCOMPARE(scaled.width, width);
    QCOMPARE(scaled.height, height);
    // The libheif photo has no EXIF block (see hasExif in the first table), so it has no size tags
    // to check.
    if (!photo.startsWith("libheif/")) {
        const QJsonObject tags = ExifTool(output);
        // The kept EXIF block's dimension tags must be rewritten to the scaled size, not left at
        // the source size.
        QCOMPARE(tags.value("EXIF:ExifImageWidth").toInt(), width);
        QCOMPARE(tags.value("EXIF:ExifImageHeight").toInt(), height);
    }
}

void TestCorvexAvifOutput::noExifWhenNotKept()
{
    const QString output = outputPath("plain.avif");
    // Scales to 1024 and passes keepExif false. The EXIF block must be dropped while the ICC
    // profile stays.
    QVERIFY(convert(kPhotos + "libvips/heic-orientation-6.heic", output, 90, 1024, false) & 0xff);
    QVERIFY(DecodeAvif(output).ok);
    const QJsonObject tags = ExifTool(output);
    QVERIFY(!tags.contains("EXIF:Orientation"));
    QCOMPARE(tags.value("ICC_Profile:ProfileDescription").toString(), QStringLiteral("Display P3"));
}

void TestCorvexAvifOutput::inMemoryDecodesAsTheFile()
{
    const QString photo = kPhotos + "libheif/example.heic";
    const QString output = outputPath("file.avif");
    // Same photo and quality 80 as the in-memory request below, so the two outputs should match.
    QVERIFY(convert(photo, output, 80) & 0xff);
    const QByteArray input = QFile::encodeName(photo);
    uint8_t *data = nullptr;
    size_t size = 0;
    corvex_request request;
    corvexlib_requestDefaults(&request);
    // The request names no output path; the encoded file is expected in data and size instead.
    request.inputPath = input.constData();
    request.format = CORVEX_FORMAT_AVIF;
    request.quality = 80;
    request.memoryOut = &data;
    request.memorySizeOut = &size;
    QVERIFY(corvexlib_convert(m_handle, &request) & 0xff);
    // Frees the library's buffer with corvexlib_freeMemory on every exit, including a failing
    // QVERIFY below. A null pointer is never passed to the deleter.
    const std::unique_ptr<uint8_t, decltype(&corvexlib_freeMemory)> owned(data, &corvexlib_freeMemory);
    QVERIFY(data != nullptr);
    const QString copy = outputPath("memory.avif");
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(reinterpret_cast<const char *>(data), qint64(size)), qint64(size));
    file.close();
    const HeifPixels fromFile = DecodeAvif(output);
    const HeifPixels fromMemory = DecodeAvif(copy);
    QVERIFY(fromFile.ok && fromMemory.ok);
    QCOMPARE(fromMemory.width, fromFile.width);
    // Compared by PSNR rather than byte equality; above 45 dB the two decodes are practically the
    // same picture.
    QVERIFY2(Psnr(fromMemory.samples, fromFile.samples) > 45, "the picture in memory is another");
}

void TestCorvexAvifOutput::unwritableOutput_data()
{
    QTest::addColumn<QString>("output"); // below the work folder
    QTest::addColumn<int>("systemError");
    // The parent directory "missing" is never created.
    QTest::newRow("missing-folder") << "missing/out.avif" << ENOENT;
    // The target path names the directory that the test creates.
    QTest::newRow("folder-in-the-way") << "folder" << EISDIR;
    // "file" is a regular file created by the test, so it cannot act as a directory.
    QTest::newRow("file-as-folder") << "file/out.avif" << ENOTDIR;
}

void TestCorvexAvifOutput::unwritableOutput()
{
    QFETCH(QString, output);
    QFETCH(int, systemError);
    // Created again for each row, because init() gives each row a fresh directory.
    QVERIFY(QDir(m_work->path()).mkdir("folder"));
    QFile file(outputPath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The bad path is placed below the work directory, so each row gets exactly the errno in its
    // table.
    const int32_t avif = convert(kPhotos + "libheif/example.heic", outputPath(output), 90);
    QCOMPARE(avif & 0xff, 0);
    QCOMPARE(CORVEX_FAILURE_OF(avif), uint32_t(CORVEX_FAIL_OUTPUT_UNWRITABLE));
    QCOMPARE(CORVEX_ERRNO_OF(avif), systemError);
    // The directory in the way must survive; the failed conversion must not have replaced or
    // removed it.
    QVERIFY(QFileInfo(outputPath("folder")).isDir());
}

void TestCorvexAvifOutput::alphaKept()
{
    const QString photo = outputPath("alpha.heic");
    // RGBA values. The checks below expect the transparent colour around x 8 and the opaque one
    // around x 56.
    const uint8_t transparentRed[4] = {255, 0, 0, 0};
    const uint8_t opaqueBlue[4] = {0, 0, 255, 255};
    QVERIFY(WriteHeicFixture(Local(photo), 64, 64, transparentRed, opaqueBlue, true, 0, 0));
    const QString output = outputPath("alpha.avif");
    QVERIFY(convert(photo, output, 90) & 0xff);
    // true asks for the alpha channel, so four samples per pixel are expected.
    const HeifPixels avif = DecodeAvif(output, true);
    QVERIFY(avif.ok);
    QCOMPARE(avif.channels, 4);
    QCOMPARE(avif.width, 64);
    // The index is computed in size_t so that y * width cannot overflow an int. For example, (32 *
    // 64 + 56) * 4 = 8416.
    auto pixel = [&](int x, int y) { return avif.samples.data() + (size_t(y) * size_t(avif.width) + size_t(x)) * 4; };
    // Thresholds of 8 and 247 rather than exact 0 and 255 allow for lossy coding at quality 90.
    QVERIFY(int(pixel(8, 32)[3]) < 8);
    const uint8_t *right = pixel(56, 32);
    QVERIFY(int(right[3]) > 247);
    // Colour is checked only where the pixel is opaque; the colour under full transparency is not
    // tested.
    QVERIFY2(right[0] < 20 && right[1] < 20 && right[2] > 225, "opaque part lost its colour");
}

QTEST_GUILESS_MAIN(TestCorvexAvifOutput)
#include "tst_corvex_avif_output.moc"
