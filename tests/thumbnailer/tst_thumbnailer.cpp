// pixvane-thumbnailer as a file manager runs it: a PNG of the right size, upright and in the
// photo's colours, from the photo's thumbnail item or its scaled decode, and a clean failure
// on damaged photos.
#include "corvex/api/corvex.h"

#include "../corvex/HeicFixture.h"
#include "../support/ImageDifference.h"
#include "../support/TestPhotos.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Result of one run of the thumbnailer, with its raw standard error bytes.
struct Run
{
    // Stays -1 when the process timed out or did not end normally.
    int exitCode = -1;
    QByteArray errors;
};

// Runs the thumbnailer with "-s size input output" and waits up to two minutes. An empty Run
// stands for "no proper exit", which no test's expected exit code matches.
Run Thumbnail(const QString &input, const QString &output, int size)
{
    QProcess process;
    process.start(QStringLiteral(PIXVANE_THUMBNAILER), {QStringLiteral("-s"), QString::number(size), input, output});
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardError()};
}

// The other side of a picture whose longer side becomes `size`, as the library rounds it.
int OtherSide(int longer, int shorter, int size)
{
    // For example, 1280 x 854 at 256 gives lround(854 * 256 / 1280) = lround(170.8) = 171. The max
    // keeps a very narrow picture at least one pixel wide.
    return std::max(1, int(std::lround(double(shorter) * size / longer)));
}

// A single deleter for every libheif object held here, chosen by overload on the pointer type.
struct HeifFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
    void operator()(heif_encoder *p) const { heif_encoder_release(p); }
    void operator()(heif_image *p) const { heif_image_release(p); }
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
};

// A width x height 8-bit interleaved RGB image filled with one colour. It is null if libheif
// cannot create it or add its plane.
std::unique_ptr<heif_image, HeifFree> FlatImage(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    heif_image *raw = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code != heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image, HeifFree> image(raw);
    // Once raw is owned by image, returning early still releases it.
    if (heif_image_add_plane(raw, heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return nullptr;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stride bytes apart, which may be more than width * 3.
            uint8_t *pixel = plane + size_t(y) * size_t(stride) + size_t(x) * 3;
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
        }
    }
    return image;
}

// A red 640 x 480 HEIC whose thumbnail item, 320 x 240, is blue: which one a thumbnail was
// made from shows in its colour.
bool WriteRedPhotoWithBlueThumbnail(const std::string &path)
{
    heif_init(nullptr);
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoder, HeifFree> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(rawEncoder, 90);
    // Both pictures have the photo's size. encode_thumbnail scales the blue one down so its longer
    // side is 320, which gives the 320 x 240 item.
    const auto red = FlatImage(640, 480, 220, 30, 30);
    const auto blue = FlatImage(640, 480, 30, 30, 220);
    if (!red || !blue)
        return false;
    heif_image_handle *rawPrimary = nullptr;
    if (heif_context_encode_image(context.get(), red.get(), rawEncoder, nullptr, &rawPrimary).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image_handle, HeifFree> primary(rawPrimary);
    heif_image_handle *rawThumbnail = nullptr;
    if (heif_context_encode_thumbnail(context.get(), blue.get(), rawPrimary, rawEncoder, nullptr, 320, &rawThumbnail)
            .code
        != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image_handle, HeifFree> thumbnail(rawThumbnail);
    // The context holds the primary and thumbnail items until it is written. The handles are
    // released only after that.
    return thumbnail && heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

// A 640 x 480 HEIC and its 320 x 240 thumbnail item, both of `bits` bits with their YCbCr
// subsampled as `chroma` says ("420", "422", "444"), carrying an nclx of that matrix and
// range (none for matrix 0): colour bars across, fading towards the bottom, so that a
// wrong matrix, range or chroma position shows.
bool WriteBarsWithThumbnail(const std::string &path, int bits, const char *chroma, int matrix, bool fullRange)
{
    static constexpr int kWidth = 640, kHeight = 480;
    static constexpr uint16_t kBars[6][3] = {{255, 255, 255}, {240, 200, 20}, {20, 200, 220},
                                             {30, 190, 40},   {200, 30, 180}, {220, 30, 30}};
    heif_image *raw = nullptr;
    // Deeper samples go in two little-endian bytes each, and 8-bit samples in one.
    const heif_chroma layout = bits > 8 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB;
    if (heif_image_create(kWidth, kHeight, heif_colorspace_RGB, layout, &raw).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, HeifFree> image(raw);
    if (heif_image_add_plane(raw, heif_channel_interleaved, kWidth, kHeight, bits).code != heif_error_Ok)
        return false;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    // For 10 bits top is 1023, and for 8 bits it is 255.
    const int top = (1 << bits) - 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // x * 6 / 640 splits the width into six equal bars, indices 0 to 5.
            const uint16_t *bar = kBars[x * 6 / kWidth];
            for (int c = 0; c < 3; ++c) {
                // The value scales the bar's 8-bit colour up to the depth, then fades it by (480 -
                // y / 2) / 480. At 10 bits, white runs from 1023 on the top row to 1023 * 241 /
                // 480 = 513 on the bottom row, about half.
                const int value = (bar[c] * top / 255) * (kHeight - y / 2) / kHeight;
                uint8_t *sample = plane + size_t(y) * size_t(stride) + (size_t(x) * 3 + size_t(c)) * (bits > 8 ? 2 : 1);
                sample[0] = uint8_t(value);
                if (bits > 8)
                    sample[1] = uint8_t(value >> 8);
            }
        }
    }
    // The nclx profile is owned here and freed with libheif's own function. Both the image and the
    // encoding options only point at it.
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx *)> nclx(heif_nclx_color_profile_alloc(),
                                                                                       heif_nclx_color_profile_free);
    if (!nclx)
        return false;
    // The primaries and transfer codes are fixed, and only the matrix and range come from the row.
    // With matrix 0 the image carries no profile at all.
    if (matrix != 0) {
        heif_nclx_color_profile_set_color_primaries(nclx.get(), 1);
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), 13);
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(matrix));
        nclx->full_range_flag = fullRange ? 1 : 0;
        heif_image_set_nclx_color_profile(raw, nclx.get());
    }
    heif_init(nullptr);
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoder, HeifFree> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(rawEncoder, 90);
    // The encoder subsamples its YCbCr by this parameter. If the value is refused, the fixture
    // fails rather than silently using another layout.
    if (heif_encoder_set_parameter_string(rawEncoder, "chroma", chroma).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options *)> options(heif_encoding_options_alloc(),
                                                                                      heif_encoding_options_free);
    if (matrix != 0) {
        options->output_nclx_profile = nclx.get();
        // libheif 1.15 leaves the nclx box out unless this is off.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle *rawPrimary = nullptr;
    if (heif_context_encode_image(context.get(), raw, rawEncoder, options.get(), &rawPrimary).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image_handle, HeifFree> primary(rawPrimary);
    heif_image_handle *rawThumbnail = nullptr;
    // The thumbnail is encoded from the same raw image with the same options. The item therefore
    // has the same bars, matrix, range and chroma as the primary, at 320 x 240.
    if (heif_context_encode_thumbnail(context.get(), raw, rawPrimary, rawEncoder, options.get(), 320, &rawThumbnail)
            .code
        != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image_handle, HeifFree> thumbnail(rawThumbnail);
    return thumbnail && heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

// libheif's own RGB decode of the primary image's first thumbnail item, each sample to the
// nearest 8-bit value; null when libheif cannot give it.
QImage LibheifThumbnailItem(const std::string &path)
{
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *rawPrimary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HeifFree> primary(rawPrimary);
    heif_item_id id = 0;
    // Only the first thumbnail ID is fetched. A photo without one gives a null picture.
    if (heif_image_handle_get_list_of_thumbnail_IDs(rawPrimary, &id, 1) != 1)
        return {};
    heif_image_handle *rawThumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(rawPrimary, id, &rawThumbnail).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HeifFree> thumbnail(rawThumbnail);
    heif_image *rawImage = nullptr;
    // libheif is always asked for 16-bit little-endian RGB, whatever the item's depth. bits then
    // says how many of those bits carry the value.
    if (heif_decode_image(rawThumbnail, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifFree> image(rawImage);
    const int bits = heif_image_get_bits_per_pixel_range(rawImage, heif_channel_interleaved);
    const int width = heif_image_handle_get_width(rawThumbnail), height = heif_image_handle_get_height(rawThumbnail);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(rawImage, heif_channel_interleaved, &stride);
    // The bit check keeps top within 32-bit arithmetic and excludes depths this conversion does
    // not handle.
    if (plane == nullptr || bits < 8 || bits > 16)
        return {};
    const uint32_t top = (1u << bits) - 1;
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            const uint8_t *sample = plane + size_t(y) * size_t(stride) + size_t(x) * 2;
            // Samples above top are clamped before scaling.
            const uint32_t value = std::min<uint32_t>(sample[0] | uint32_t(sample[1]) << 8, top);
            // Each sample is rounded to the nearest 8-bit level. At 10 bits, 512 gives (512 * 255
            // + 511) / 1023 = 128.
            out[x] = uchar((value * 255 + top / 2) / top);
        }
    }
    return picture;
}

} // namespace

// Every test writes into one temporary folder that lasts the whole run. Outputs reuse fixed names,
// so a test that checks for a file removes the old one first.
class TestThumbnailer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // The library handle, set in initTestCase and used by Reference.
    uint32_t m_handle = 0;

    QString Output(const QString &name) const { return m_folder.filePath(name); }

    // The library's decode of the primary image at that longest side: what the thumbnail must
    // look like, whichever way it was made.
    QImage Reference(const QString &photo, int size)
    {
        // The encoded paths stay alive here for as long as request points at them, until
        // corvexlib_convert returns.
        const QByteArray input = QFile::encodeName(photo);
        const QByteArray output = QFile::encodeName(Output(QStringLiteral("reference.png")));
        corvex_request request;
        corvexlib_requestDefaults(&request);
        request.inputPath = input.constData();
        request.outputPath = output.constData();
        request.format = CORVEX_FORMAT_PNG;
        request.keepExif = 0;
        request.maxSide = size;
        // Any result whose low byte is 0 is treated as failure. It gives a null image, which the
        // caller's isNull check reports.
        if ((corvexlib_convert(m_handle, &request) & 0xFF) == 0)
            return {};
        return QImage(QString::fromLocal8Bit(output));
    }

private slots:
    // The photo folder is checked first. Without it the whole case fails once and the library is
    // never initialised.
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(m_folder.isValid());
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        QVERIFY(m_handle != 0);
    }
    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    void photos_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("uprightWidth");
        QTest::addColumn<int>("uprightHeight");
        QTest::addColumn<int>("size");
        // Two thumbnail items, the smaller of them reaches 256.
        QTest::newRow("HEIC with thumbnails, 256") << "libheif/example.heic" << 1280 << 854 << 256;
        QTest::newRow("HEIC with thumbnails, 1024") << "libheif/example.heic" << 1280 << 854 << 1024;
        // A camera's thumbnail item codes 320 x 256 for its 320 x 212.
        QTest::newRow("HIF, 256") << "pillow_heif/cat.hif" << 4240 << 2832 << 256;
        QTest::newRow("HIF, 1024") << "pillow_heif/cat.hif" << 4240 << 2832 << 1024;
        // This photo has no thumbnail item, so the thumbnail must come from the scaled decode.
        QTest::newRow("grid without thumbnail") << "pillow_heif/xiaomi.heic" << 2592 << 1944 << 256;
        QTest::newRow("irot and EXIF 6, thumbnail") << "pillow_heif/arrow.heic" << 3024 << 4032 << 256;
        QTest::newRow("irot and EXIF 6, decode") << "pillow_heif/arrow.heic" << 3024 << 4032 << 512;
        QTest::newRow("irot, thumbnail") << "libvips/heic-orientation-6.heic" << 3024 << 4032 << 256;
        QTest::newRow("EXIF 6 alone, thumbnail") << "metadata-extractor/Issue_437_dotnet.heic" << 1848 << 4000 << 256;
        QTest::newRow("EXIF 6 alone, decode") << "libvips/Example1.heic" << 3024 << 4032 << 256;
        // The photo is smaller than the size, so the expected result is its own 512 x 300, not
        // scaled up.
        QTest::newRow("smaller than the size") << "oiio/IMG_7702_small.heic" << 512 << 300 << 1024;
    }
    void photos()
    {
        QFETCH(QString, photo);
        QFETCH(int, uprightWidth);
        QFETCH(int, uprightHeight);
        QFETCH(int, size);
        const QString input = kTestPhotos + photo;
        const QString output = Output(QStringLiteral("thumbnail.png"));
        // Removing the old file first means a run that writes nothing cannot pass on a file left
        // over from an earlier row.
        QFile::remove(output);
        const Run run = Thumbnail(input, output, size);
        QCOMPARE(run.exitCode, 0);
        const QImage thumbnail(output);
        QVERIFY(!thumbnail.isNull());

        // A square photo counts as landscape. Both sides are equal, so the choice does not matter.
        const bool landscape = uprightWidth >= uprightHeight;
        const int longer = std::max(uprightWidth, uprightHeight);
        const int shorter = std::min(uprightWidth, uprightHeight);
        const int expectedLonger = std::min(size, longer);
        // For cat.hif at 256: the longer side is min(256, 4240) = 256, and the shorter is
        // lround(2832 * 256 / 4240) = lround(170.99) = 171.
        const int expectedShorter = size < longer ? OtherSide(longer, shorter, size) : shorter;
        QCOMPARE(landscape ? thumbnail.width() : thumbnail.height(), expectedLonger);
        // A thumbnail item's own rounding may differ by a pixel from the primary image's.
        QVERIFY2(std::abs((landscape ? thumbnail.height() : thumbnail.width()) - expectedShorter) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(thumbnail.width()).arg(thumbnail.height())));

        // Upright and in the photo's colours: close to the primary image's decode, far from
        // it turned half round or mirrored.
        const QImage reference =
            Reference(input, size).scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // If the library's conversion fails, Reference is null, scaling a null image stays null,
        // and the test stops here.
        QVERIFY(!reference.isNull());
        const double same = MeanDifference(thumbnail, reference);
        // Mirroring both ways is the same as turning the picture by 180 degrees.
        const double turned = MeanDifference(thumbnail, reference.mirrored(true, true));
        const double mirrored = MeanDifference(thumbnail, reference.mirrored(true, false));
        // The thumbnail must be within 8 levels on average. It must also be at most half as far
        // from the reference as either wrong orientation is.
        QVERIFY2(same < 8 && same * 2 < std::min(turned, mirrored),
                 qPrintable(
                     QStringLiteral("mean difference %1, turned %2, mirrored %3").arg(same).arg(turned).arg(mirrored)));
    }

    // Always 8 bits per sample, whatever the photo's depth; grey stays grey, alpha is kept.
    void pictureKind_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("colourType"); // PNG's: 0 grey, 2 RGB, 6 RGBA
        QTest::newRow("8-bit with alpha") << "libheif/with-alpha-512x512.heic" << 6;
        QTest::newRow("10-bit with alpha") << "pillow_heif/RGBA_10__29x100.heif" << 6;
        QTest::newRow("grey with alpha") << "pillow_heif/LA_8__29x100.heif" << 6;
        QTest::newRow("12-bit RGB") << "pillow_heif/RGB_12__29x100.heif" << 2;
        QTest::newRow("10-bit grey") << "pillow_heif/L_10__29x100.heif" << 0;
    }
    void pictureKind()
    {
        QFETCH(QString, photo);
        QFETCH(int, colourType);
        const QString output = Output(QStringLiteral("kind.png"));
        QCOMPARE(Thumbnail(kTestPhotos + photo, output, 256).exitCode, 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first 26 bytes are the 8-byte signature, IHDR's 4-byte length and 4-byte type, then
        // width and height of 4 bytes each. That puts the bit depth at byte 24 and the colour type
        // at byte 25.
        const QByteArray header = file.read(26); // signature, then IHDR: size, depth, colour type
        QCOMPARE(header.size(), 26);
        QCOMPARE(int(uchar(header[24])), 8);
        QCOMPARE(int(uchar(header[25])), colourType);
        if (colourType == 6) {
            const QImage thumbnail(output);
            int lowestAlpha = 255;
            for (int y = 0; y < thumbnail.height(); ++y) {
                for (int x = 0; x < thumbnail.width(); ++x)
                    lowestAlpha = std::min(lowestAlpha, qAlpha(thumbnail.pixel(x, y)));
            }
            // At least one pixel below half opacity shows that the photo's transparency was
            // carried into the PNG.
            QVERIFY2(lowestAlpha < 128, qPrintable(QString::number(lowestAlpha)));
        }
    }

    // An AVIF photo (libheif's AV1 encoder): left half green, right half white.
    void avif()
    {
        const QString photo = Output(QStringLiteral("photo.avif"));
        const int width = 600, height = 400;
        // The samples are held as 16-bit values even though the fixture is written at 8 bits.
        std::vector<uint16_t> samples(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint16_t *pixel = &samples[(size_t(y) * width + x) * 3];
                pixel[0] = x < width / 2 ? 40 : 250;
                pixel[1] = x < width / 2 ? 180 : 250;
                pixel[2] = x < width / 2 ? 40 : 250;
            }
        }
        QVERIFY(WriteAvifFixture(QFile::encodeName(photo).toStdString(), width, height, 8, samples, false, 1, 13, 1));
        const QString output = Output(QStringLiteral("avif.png"));
        QCOMPARE(Thumbnail(photo, output, 256).exitCode, 0);
        const QImage thumbnail(output);
        // 600 x 400 at 256 gives a shorter side of lround(400 * 256 / 600) = lround(170.67) = 171.
        QCOMPARE(thumbnail.size(), QSize(256, 171));
        // Both points are on the middle row. x 30 lies in the green half and x 225 in the white
        // half, which starts at 128.
        const QColor left = thumbnail.pixelColor(30, 85);
        const QColor right = thumbnail.pixelColor(225, 85);
        QVERIFY2(std::abs(left.green() - 180) < 12 && left.red() < 60,
                 qPrintable(QStringLiteral("left %1").arg(left.name())));
        QVERIFY2(right.red() > 235 && right.green() > 235 && right.blue() > 235,
                 qPrintable(QStringLiteral("right %1").arg(right.name())));
    }

    // A thumbnail item that is not JPEG's own 8-bit YCbCr (deeper samples, 4:2:2 or 4:4:4,
    // any matrix and range), asked for at its own size: libheif's own RGB of the item, sample
    // for sample, whichever way the thumbnail was made.
    void thumbnailItemColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("chroma");
        QTest::addColumn<int>("matrix");
        QTest::addColumn<bool>("fullRange");
        QTest::newRow("10-bit 4:2:2, BT.709 limited") << 10 << "422" << 1 << false;
        QTest::newRow("10-bit 4:2:0, BT.601 full") << 10 << "420" << 6 << true;
        QTest::newRow("10-bit 4:4:4, BT.2020 limited") << 10 << "444" << 9 << false;
        QTest::newRow("10-bit 4:2:0, no colour box") << 10 << "420" << 0 << true;
        QTest::newRow("8-bit 4:2:2, BT.709 full") << 8 << "422" << 1 << true;
        QTest::newRow("8-bit 4:4:4, BT.601 limited") << 8 << "444" << 6 << false;
        QTest::newRow("8-bit 4:4:4, BT.709 limited") << 8 << "444" << 1 << false;
    }
    void thumbnailItemColours()
    {
        QFETCH(int, bits);
        QFETCH(QString, chroma);
        QFETCH(int, matrix);
        QFETCH(bool, fullRange);
        const QString photo = Output(QStringLiteral("bars.heic"));
        QFile::remove(photo);
        const std::string path = QFile::encodeName(photo).toStdString();
        QVERIFY(WriteBarsWithThumbnail(path, bits, chroma.toLatin1().constData(), matrix, fullRange));
        const QImage expected = LibheifThumbnailItem(path);
        // This confirms the fixture really has a 320 x 240 item before the thumbnailer's output is
        // compared with it.
        QCOMPARE(expected.size(), QSize(320, 240));
        const QString output = Output(QStringLiteral("bars.png"));
        // A size of 320 equals the item's longer side, so the item is used without any scaling.
        QCOMPARE(Thumbnail(photo, output, 320).exitCode, 0);
        const QImage thumbnail(output);
        QCOMPARE(thumbnail.size(), expected.size());
        const int largest = CompareSamples(thumbnail, expected).largest;
        // Every sample must match libheif's decode exactly. Any difference in matrix, range,
        // chroma siting or rounding fails the row.
        QVERIFY2(largest == 0, qPrintable(QStringLiteral("largest difference %1").arg(largest)));
    }

    // The thumbnail item when it reaches the size, else the primary image, never scaled up.
    void thumbnailItemOrPrimary_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("fromItem");
        // The 320 x 240 item reaches 256 and is scaled down to 256 x 192, keeping its blue.
        QTest::newRow("below the item") << 256 << QSize(256, 192) << true;
        QTest::newRow("the item's own size") << 320 << QSize(320, 240) << true;
        // 400 is beyond the 320 item, so the red primary is decoded and scaled to 400 x 300.
        QTest::newRow("above the item") << 400 << QSize(400, 300) << false;
        // 1024 is beyond the 640 x 480 photo, so the photo's own size is kept rather than scaled
        // up.
        QTest::newRow("above the photo") << 1024 << QSize(640, 480) << false;
    }
    void thumbnailItemOrPrimary()
    {
        QFETCH(int, size);
        QFETCH(QSize, expected);
        QFETCH(bool, fromItem);
        const QString photo = Output(QStringLiteral("red-blue.heic"));
        // The fixture is written once, and later rows reuse it from the shared folder.
        if (!QFile::exists(photo))
            QVERIFY(WriteRedPhotoWithBlueThumbnail(QFile::encodeName(photo).toStdString()));
        const QString output = Output(QStringLiteral("red-blue.png"));
        QCOMPARE(Thumbnail(photo, output, size).exitCode, 0);
        const QImage thumbnail(output);
        QCOMPARE(thumbnail.size(), expected);
        const QColor centre = thumbnail.pixelColor(expected.width() / 2, expected.height() / 2);
        // A blue centre means the thumbnail item was used, and a red one means the primary image
        // was.
        QCOMPARE(centre.blue() > centre.red(), fromItem);
    }

    // A damaged photo, or none, ends the process with 1, a line on stderr and no PNG.
    void damaged_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::newRow("corrupted") << kTestPhotos + "pillow_heif/corrupted.heic";
        QTest::newRow("truncated") << kTestPhotos + "pillow_heif/truncated.heic";
        QTest::newRow("tiles cut off") << kTestPhotos + "pillow_heif/truncated_big_old.heic";
        QTest::newRow("empty") << kTestPhotos + "pillow_heif/corrupted_empty.heic";
        QTest::newRow("fuzzed") << kTestPhotos
                                       + "libheif/clusterfuzz-testcase-minimized-file-fuzzer-5120279175102464.heic";
        QTest::newRow("not HEIF") << kTestPhotos + "libheif/github_15.heic";
        QTest::newRow("missing") << kTestPhotos + "no-such-photo.heic";
    }
    void damaged()
    {
        QFETCH(QString, photo);
        const QString output = Output(QStringLiteral("damaged.png"));
        QFile::remove(output);
        const Run run = Thumbnail(photo, output, 256);
        // Damaged or missing input gives exit code 1, while bad arguments in usage give 2.
        QCOMPARE(run.exitCode, 1);
        // Every error line begins with the program's name.
        QVERIFY(run.errors.startsWith("pixvane-thumbnailer: "));
        QVERIFY(!QFile::exists(output));
    }

    // Argument errors, each of which must end in exit code 2 with a message and without reading a
    // photo.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no output") << QStringList{"-s", "256", "in.heic"};
        QTest::newRow("size zero") << QStringList{"-s", "0", "in.heic", "out.png"};
        QTest::newRow("size not a number") << QStringList{"-s", "big", "in.heic", "out.png"};
        QTest::newRow("size missing") << QStringList{"in.heic", "out.png", "-s"};
        QTest::newRow("three paths") << QStringList{"a.heic", "b.png", "c.png"};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        // Run in the temporary folder, so any file written from these relative paths stays out of
        // the project.
        process.setWorkingDirectory(m_folder.path());
        process.start(QStringLiteral(PIXVANE_THUMBNAILER), arguments);
        QVERIFY(process.waitForFinished(30'000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application. QImage and
// QProcess still work there.
QTEST_GUILESS_MAIN(TestThumbnailer)
#include "tst_thumbnailer.moc"
