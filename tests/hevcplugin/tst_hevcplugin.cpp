/*
 * Checks an HEVC decoder plugin that plugs libavcodec into libheif, and a direct path that decodes
 * a HEIC primary image into 8-bit YCbCr planes, by comparing both against libheif decodes made
 * with libde265. DecodeWith flips the plugin's enable switch and then decodes through libheif, so
 * each call chooses its decoder. DirectDecode runs the direct path with libavcodec or with
 * libde265's tile decoder. ComparePlane and the loops in the tests compare samples, and
 * EncodeFixture builds small HEICs in memory so tests can damage bytes at known places. The switch
 * keeps its state between tests, so cleanup turns it back on after each one.
 */
#include "corvex/container/HeifBoxes.h"
#include "corvex/decode/AvcodecTileDecoder.h"
#include "corvex/decode/HevcAvcodecPlugin.h"
#include "corvex/decode/HevcLibde265.h"
#include "corvex/picture/YccRgbRows.h"
#include "tests/corvex/HeicFixture.h"
#include "tests/support/TestPhotos.h"

#include <libheif/heif.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ContextPtr = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using HandlePtr = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using ImagePtr = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using EncoderPtr = std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)>;

// Decoder id names as libheif's descriptors report them; they are also used to prefix data row
// names.
const char *const kAvcodec = "avcodec";
const char *const kLibde265 = "libde265";

// Chooses which HEVC decoder DecodeWith enables in libheif, and which tile decoder DirectDecode
// uses.
enum class Decoder { Avcodec, Libde265 };

// Result of one libheif decode: the error, a copy of its message, and the image if one was
// produced.
struct Decoded
{
    // Starts as success with an empty message, so a result that is never overwritten reads as OK.
    heif_error error{heif_error_Ok, heif_suberror_Unspecified, ""};
    QByteArray message; // the error's own text lives in the freed context
    // Owns the decoded image and releases it with heif_image_release; empty when no image was
    // produced.
    ImagePtr image{nullptr, heif_image_release};
};

// Decodes the primary image in the given output format. The decoder is chosen through the
// plugin's switch, as the decoder library does: libheif 1.15 passes a decoder id in the
// decoding options only to the top image, never to the tiles of a grid.
Decoded DecodeWith(const QByteArray &file, Decoder decoder, heif_colorspace colorspace, heif_chroma chroma)
{
    // The switch is set before the context is made, so the whole decode sees it: with it off,
    // libde265 is first in libheif's list, as libde265TakesOverWhileDisabled checks.
    SetAvcodecHevcDecoderEnabled(decoder == Decoder::Avcodec);
    Decoded result;
    ContextPtr context(heif_context_alloc(), heif_context_free);
    // Runs after every libheif call that ends this function, so callers read only the copied text
    // once the context has been freed on return.
    const auto keepMessage = [&result] {
        result.message = result.error.message;
        result.error.message = "";
    };
    // The context reads the bytes in place, so file must outlive the context; here the context is
    // freed before this function returns.
    result.error =
        heif_context_read_from_memory_without_copy(context.get(), file.constData(), size_t(file.size()), nullptr);
    if (result.error.code != heif_error_Ok) {
        keepMessage();
        return result;
    }
    heif_image_handle *rawHandle = nullptr;
    result.error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    // Wrapped before the error check so a returned handle is released on every path; a null
    // pointer is never passed to the deleter.
    HandlePtr handle(rawHandle, heif_image_handle_release);
    if (result.error.code != heif_error_Ok) {
        keepMessage();
        return result;
    }
    heif_image *rawImage = nullptr;
    result.error = heif_decode_image(handle.get(), &rawImage, colorspace, chroma, nullptr);
    // The image pointer is kept whatever the error; callers check error.code before they use the
    // image, and brokenStreamFailsCleanly expects it to be empty on failure.
    result.image.reset(rawImage);
    keepMessage();
    return result;
}

// Plain concatenation: no separator is added between kTestPhotos and the relative path.
QString PhotoPath(const QString &relativePath)
{
    return kTestPhotos + relativePath;
}

// Deleter for std::unique_ptr<std::FILE>, so every return path closes the file.
struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The direct decoder with libavcodec's or libde265's tile decoder.
bool DirectDecode(const QString &path, Decoder decoder, int threads, int extraQuarterTurns,
                  corvex::Ycc420Picture &picture, corvex::DirectDecodeScope scope = {})
{
    // The libavcodec branch takes the path and opens the file itself; the libde265 branch reads
    // the meta and hands the tile decoder factory to the generic tile decode. Both get the same
    // limit, threads, turns and scope so their outputs can be compared.
    if (decoder == Decoder::Avcodec)
        return corvex::DecodeHevc420Primary(qPrintable(path), threads, 300'000'000, extraQuarterTurns, picture, scope);
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(qPrintable(path), "rb"));
    // A path that cannot be opened gives false, as the no-such-file rows of directDecodeDeclines
    // expect.
    if (!file)
        return false;
    // The meta is passed on without a check; for files whose meta cannot be used,
    // directDecodeDeclines expects the tile decode itself to return false.
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    return corvex::DecodeHevc420Tiles(file.get(), meta, threads, 300'000'000, extraQuarterTurns,
                                      corvex::NewLibde265TileDecoder, picture, scope);
}

// Returns an empty array when the file cannot be opened; callers treat empty as missing.
QByteArray ReadPhoto(const QString &relativePath)
{
    QFile file(PhotoPath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// sameShape false means the planes could not be compared, and maxDifference then stays 0.
struct PlaneDifference
{
    bool sameShape = false;
    int maxDifference = 0;
};

// Compares one channel of two images sample by sample and returns the largest absolute difference,
// but only when width, height, bit depth and storage bits all agree.
PlaneDifference ComparePlane(const heif_image *left, const heif_image *right, heif_channel channel)
{
    PlaneDifference result;
    const int width = heif_image_get_width(left, channel);
    const int height = heif_image_get_height(left, channel);
    const int depth = heif_image_get_bits_per_pixel_range(left, channel);
    // A non-positive width on the left counts as no plane, so a channel missing from both images
    // is not reported as matching.
    if (width <= 0 || width != heif_image_get_width(right, channel) || height != heif_image_get_height(right, channel)
        || depth != heif_image_get_bits_per_pixel_range(right, channel)
        || heif_image_get_bits_per_pixel(left, channel) != heif_image_get_bits_per_pixel(right, channel))
        return result;
    result.sameShape = true;
    const int storageBits = heif_image_get_bits_per_pixel(left, channel);
    // Samples per pixel come from the storage bits divided by the container size per sample. For
    // interleaved RGB: 24 / 8 = 3; for RRGGBB: 48 / 16 = 3; for a 10-bit Y plane stored in 16
    // bits: 16 / 16 = 1. The max keeps it at least 1.
    const int samplesPerPixel = std::max(1, storageBits / (depth > 8 ? 16 : 8));
    int leftStride = 0;
    int rightStride = 0;
    const uint8_t *leftData = heif_image_get_plane_readonly(left, channel, &leftStride);
    const uint8_t *rightData = heif_image_get_plane_readonly(right, channel, &rightStride);
    for (int row = 0; row < height; ++row) {
        for (int sample = 0; sample < width * samplesPerPixel; ++sample) {
            int leftValue = 0;
            int rightValue = 0;
            // Samples deeper than 8 bits take two bytes; memcpy reads them without assuming the
            // row is aligned for uint16_t, in host byte order.
            if (depth > 8) {
                uint16_t value = 0;
                std::memcpy(&value, leftData + ptrdiff_t(row) * leftStride + sample * 2, 2);
                leftValue = value;
                std::memcpy(&value, rightData + ptrdiff_t(row) * rightStride + sample * 2, 2);
                rightValue = value;
            } else {
                leftValue = leftData[ptrdiff_t(row) * leftStride + sample];
                rightValue = rightData[ptrdiff_t(row) * rightStride + sample];
            }
            // Only width * samplesPerPixel samples per row are read, so padding beyond that, up to
            // the stride, never counts.
            result.maxDifference = std::max(result.maxDifference, std::abs(leftValue - rightValue));
        }
    }
    return result;
}

// Lists the ids of libheif's HEVC decoders, at most 16 of them; the tests treat the first id as
// the decoder libheif prefers.
std::vector<const char *> HevcDecoderIds()
{
    const heif_decoder_descriptor *descriptors[16] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, descriptors, 16);
    std::vector<const char *> ids;
    for (int index = 0; index < count; ++index)
        ids.push_back(heif_decoder_descriptor_get_id_name(descriptors[index]));
    return ids;
}

// heif_writer callback: userdata is the QByteArray given to heif_context_write, and each block
// libheif writes is appended to it. It always reports success.
heif_error AppendToByteArray(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// A small single-image HEIC, encoded here with x265 so the test knows its layout: smooth
// colour ramps (chroma "420" or "422", 8 or 10 bits) and the nclx box left out, as libheif
// 1.15 does by default.
QByteArray EncodeFixture(int bits = 8, const char *chroma = "420", int width = 64, int height = 64)
{
    // Deeper fixtures use 16-bit little-endian interleaved RGB, six bytes per pixel; 8-bit ones
    // use three.
    const bool deep = bits > 8;
    heif_image *rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &rawImage)
            .code)
        return {};
    ImagePtr image(rawImage, heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, bits).code)
        return {};
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Largest sample value: 255 for 8 bits, 1023 for 10.
    const int top = (1 << bits) - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red ramps with x, green with y, and blue follows an XOR of 2 x 2 blocks, so the
            // chroma varies. Worked at 8 bits and width 64: x = 32 gives red 32 * 255 / 64 = 127.
            const int rgb[3] = {x * top / width, y * top / height, ((x / 2) ^ (y / 2)) * top / width};
            for (int channel = 0; channel < 3; ++channel) {
                if (deep) {
                    const uint16_t value = uint16_t(rgb[channel]);
                    std::memcpy(pixels + y * stride + x * 6 + channel * 2, &value, 2);
                } else {
                    pixels[y * stride + x * 3 + channel] = uint8_t(rgb[channel]);
                }
            }
        }
    }
    ContextPtr context(heif_context_alloc(), heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code)
        return {};
    EncoderPtr encoder(rawEncoder, heif_encoder_release);
    // Lossy at quality 90: the tests compare decoders with each other, never with these source
    // pixels.
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    // The encoder's "chroma" parameter sets the subsampling, "420" or "422"; if the encoder
    // rejects it, the result is empty and the callers' isEmpty checks fail.
    if (heif_encoder_set_parameter_string(encoder.get(), "chroma", chroma).code)
        return {};
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code)
        return {};
    QByteArray file;
    // Writer version 1 with the callback above; file collects the whole HEIC.
    heif_writer writer{1, AppendToByteArray};
    if (heif_context_write(context.get(), &writer, &file).code)
        return {};
    return file;
}

} // namespace

// Lets Decoder serve as a QTest data column type.
Q_DECLARE_METATYPE(Decoder)

class HevcPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void preferredOverLibde265WhileEnabled();
    void libde265TakesOverWhileDisabled();
    void samePixelsAsLibde265_data();
    void samePixelsAsLibde265();
    void brokenStreamFailsCleanly_data();
    void brokenStreamFailsCleanly();
    void directDecodeMatchesLibheif_data();
    void directDecodeMatchesLibheif();
    void directDecodeDeclines_data();
    void directDecodeDeclines();
    void directDecodeRejectsDamagedTile_data();
    void directDecodeRejectsDamagedTile();
    void libde265PlanesAreLibavcodecs_data();
    void libde265PlanesAreLibavcodecs();
    void streamColourReadBeforeDecoding_data();
    void streamColourReadBeforeDecoding();
    void pastedTilesTurnLikeTheCanvas_data();
    void pastedTilesTurnLikeTheCanvas();
    void rgbRowsAreLibheifs_data();
    void rgbRowsAreLibheifs();
};

void HevcPluginTest::initTestCase()
{
    REQUIRE_TEST_PHOTOS();
    // libheif must be initialised before any other libheif call; heif_deinit in cleanupTestCase
    // closes that pairing.
    QCOMPARE(heif_init(nullptr).code, heif_error_Ok);
    // Registers the plugin once for the whole run; every test after this expects it in libheif's
    // decoder list.
    QVERIFY(RegisterAvcodecHevcDecoder());
}

void HevcPluginTest::cleanupTestCase()
{
    heif_deinit();
}

void HevcPluginTest::cleanup()
{
    // Runs after each test, even one that stopped early on a failed check, so a test that left
    // libavcodec switched off cannot change which decoder later tests use.
    SetAvcodecHevcDecoderEnabled(true);
}

void HevcPluginTest::preferredOverLibde265WhileEnabled()
{
    // While enabled, the plugin comes first and libde265 is still in the list behind it.
    const std::vector<const char *> ids = HevcDecoderIds();
    QVERIFY(!ids.empty());
    QCOMPARE(QByteArray(ids.front()), QByteArray(kAvcodec));
    QVERIFY(std::any_of(ids.begin(), ids.end(), [](const char *id) { return QByteArray(id) == kLibde265; }));
}

void HevcPluginTest::libde265TakesOverWhileDisabled()
{
    // Switched off, the plugin leaves the list entirely rather than just dropping behind libde265.
    SetAvcodecHevcDecoderEnabled(false);
    const std::vector<const char *> ids = HevcDecoderIds();
    QVERIFY(!ids.empty());
    QCOMPARE(QByteArray(ids.front()), QByteArray(kLibde265));
    QVERIFY(std::none_of(ids.begin(), ids.end(), [](const char *id) { return QByteArray(id) == kAvcodec; }));

    const QByteArray photo = ReadPhoto(QStringLiteral("crabbyavif/blue.heic"));
    QVERIFY(!photo.isEmpty());
    // libheif still decodes with libde265 alone; 320 is the width of this photo.
    const Decoded decoded = DecodeWith(photo, Decoder::Libde265, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    QCOMPARE(decoded.error.code, heif_error_Ok);
    QCOMPARE(heif_image_get_primary_width(decoded.image.get()), 320);
}

void HevcPluginTest::samePixelsAsLibde265_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("chroma"); // as coded, so libheif hands the samples over unconverted
    // Plain ints, because the column is int; the test casts them back to heif_chroma.
    const int yuv420 = heif_chroma_420;
    const int mono = heif_chroma_monochrome;
    QTest::newRow("iphone-grid-p3") << QStringLiteral("immich/IMG_2682.heic") << yuv420;
    QTest::newRow("samsung-grid-rotated") << QStringLiteral("immich/samsung-one-ui-6.heic") << yuv420;
    QTest::newRow("oneplus-grid") << QStringLiteral("libvips/oneplus-heic.heic") << yuv420;
    QTest::newRow("single-image-odd-size") << QStringLiteral("pillow_heif/rgb8_150_128_2_1.heic") << yuv420;
    QTest::newRow("nclx-full-range") << QStringLiteral("crabbyavif/blue.heic") << yuv420;
    QTest::newRow("chroma-422") << QStringLiteral("crabbyavif/blue_422.heic") << int(heif_chroma_422);
    QTest::newRow("chroma-444") << QStringLiteral("pillow_heif/RGB_8_chroma444.heif") << int(heif_chroma_444);
    QTest::newRow("10bit-420") << QStringLiteral("pillow_heif/10bit.heic") << yuv420;
    QTest::newRow("10bit-422-large-tiles") << QStringLiteral("pillow_heif/cat.hif") << int(heif_chroma_422);
    QTest::newRow("12bit-420") << QStringLiteral("pillow_heif/RGB_12__29x100.heif") << yuv420;
    QTest::newRow("mono-8bit") << QStringLiteral("pillow_heif/L_8__29x100.heif") << mono;
    QTest::newRow("mono-10bit") << QStringLiteral("pillow_heif/L_10__29x100.heif") << mono;
    QTest::newRow("with-alpha") << QStringLiteral("crabbyavif/blue_alpha.heic") << yuv420;
}

void HevcPluginTest::samePixelsAsLibde265()
{
    QFETCH(QString, photo);
    QFETCH(int, chroma);
    const QByteArray file = ReadPhoto(photo);
    QVERIFY2(!file.isEmpty(), qPrintable(photo));

    // The samples as decoded, before any colour conversion: HEVC decoding is exact.
    const auto codedChroma = heif_chroma(chroma);
    // Monochrome samples must be asked for in the monochrome colourspace; all other chroma formats
    // come as YCbCr.
    const heif_colorspace codedColorspace =
        codedChroma == heif_chroma_monochrome ? heif_colorspace_monochrome : heif_colorspace_YCbCr;
    // Each DecodeWith call sets the switch itself, so the order of the two decodes does not
    // matter.
    const Decoded reference = DecodeWith(file, Decoder::Libde265, codedColorspace, codedChroma);
    QVERIFY2(reference.error.code == heif_error_Ok, reference.message.constData());
    const Decoded decoded = DecodeWith(file, Decoder::Avcodec, codedColorspace, codedChroma);
    QVERIFY2(decoded.error.code == heif_error_Ok, decoded.message.constData());
    int planesCompared = 0;
    // Alpha is part of the loop, so the with-alpha row checks the alpha plane too; both decoders
    // must agree on which channels exist.
    for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr, heif_channel_Alpha}) {
        const bool inReference = heif_image_has_channel(reference.image.get(), channel);
        QCOMPARE(bool(heif_image_has_channel(decoded.image.get(), channel)), inReference);
        if (!inReference)
            continue;
        const PlaneDifference difference = ComparePlane(decoded.image.get(), reference.image.get(), channel);
        QVERIFY2(difference.sameShape, qPrintable(QStringLiteral("channel %1").arg(int(channel))));
        // HEVC decoding is exact, so any difference at all fails.
        QCOMPARE(difference.maxDifference, 0);
        ++planesCompared;
    }
    // Guards against a pass where every channel was skipped because neither image had it.
    QVERIFY(planesCompared > 0);

    // RGB goes through the colour description the decoder reported (matrix, range).
    const Decoded referenceRgb = DecodeWith(file, Decoder::Libde265, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    QCOMPARE(referenceRgb.error.code, heif_error_Ok);
    const Decoded decodedRgb = DecodeWith(file, Decoder::Avcodec, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    QCOMPARE(decodedRgb.error.code, heif_error_Ok);
    const PlaneDifference rgbDifference =
        ComparePlane(decodedRgb.image.get(), referenceRgb.image.get(), heif_channel_interleaved);
    QVERIFY(rgbDifference.sameShape);
    // After colour conversion up to one level per sample is allowed.
    QVERIFY2(rgbDifference.maxDifference <= 1, qPrintable(QString::number(rgbDifference.maxDifference)));
}

void HevcPluginTest::brokenStreamFailsCleanly_data()
{
    // Where to damage the fixture: after the first match of a marker, at an offset.
    QTest::addColumn<QByteArray>("marker");
    // Counted from the first byte of the marker's first match in the file.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("replacement");
    // mdat holds one slice NAL unit: 4-byte length, 2-byte NAL header, slice header.
    QTest::newRow("slice-header-garbage") << QByteArray("mdat") << 10 << QByteArray(24, '\xff');
    // Offset 8 replaces the two NAL header bytes with other ones.
    QTest::newRow("not-a-slice") << QByteArray("mdat") << 8 << QByteArray("\x7e\x01", 2);
    // hvcC carries the parameter sets; 0x42 0x01 and 0x44 0x01 are the SPS and PPS headers.
    QTest::newRow("sps-garbage") << QByteArray("\x42\x01", 2) << 4 << QByteArray(12, '\xff');
    QTest::newRow("pps-garbage") << QByteArray("\x44\x01", 2) << 2 << QByteArray(3, '\xff');
}

void HevcPluginTest::brokenStreamFailsCleanly()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, offset);
    QFETCH(QByteArray, replacement);
    // The default fixture: 8-bit 4:2:0, 64 x 64.
    QByteArray file = EncodeFixture();
    QVERIFY(!file.isEmpty());
    // The undamaged fixture must decode first, so a failure later comes from the damage alone.
    QCOMPARE(DecodeWith(file, Decoder::Avcodec, heif_colorspace_RGB, heif_chroma_interleaved_RGB).error.code,
             heif_error_Ok);

    const qsizetype position = file.indexOf(marker);
    QVERIFY(position >= 0);
    // The damaged range must lie wholly inside the file, so replace overwrites bytes and never
    // grows the file.
    QVERIFY(position + offset + replacement.size() <= file.size());
    file.replace(position + offset, replacement.size(), replacement);

    const Decoded decoded = DecodeWith(file, Decoder::Avcodec, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    // Failure has to show as both an error code and no image.
    QVERIFY(decoded.error.code != heif_error_Ok);
    QVERIFY(!decoded.image);
}

void HevcPluginTest::directDecodeMatchesLibheif_data()
{
    QTest::addColumn<QString>("photo"); // "@bits-chroma": a fixture encoded here
    QTest::addColumn<int>("extraQuarterTurns");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("chroma422");
    QTest::addColumn<Decoder>("decoder");
    // Each layout row is added once per decoder, its name prefixed with the decoder id.
    for (const Decoder decoder : {Decoder::Avcodec, Decoder::Libde265}) {
        const char *name = decoder == Decoder::Avcodec ? kAvcodec : kLibde265;
        QTest::addRow("%s-grid-cropped-canvas", name)
            << QStringLiteral("immich/IMG_2682.heic") << 0 << 8 << false << decoder;
        QTest::addRow("%s-grid-irot-270", name)
            << QStringLiteral("immich/samsung-one-ui-6.heic") << 0 << 8 << false << decoder;
        QTest::addRow("%s-grid-exif-6", name) << QStringLiteral("libvips/Example1.heic") << 3 << 8 << false << decoder;
        QTest::addRow("%s-grid-exif-8", name)
            << QStringLiteral("metadata-extractor/IMG_2927.HEIC") << 1 << 8 << false << decoder;
        QTest::addRow("%s-grid-exif-3", name)
            << QStringLiteral("metadata-extractor/IMG_2927.HEIC") << 2 << 8 << false << decoder;
        QTest::addRow("%s-one-tile-odd-canvas", name)
            << QStringLiteral("pillow_heif/pug_1_1.heic") << 0 << 8 << false << decoder;
        QTest::addRow("%s-single-image", name) << QStringLiteral("crabbyavif/blue.heic") << 0 << 8 << false << decoder;
    }
    // Deeper samples and 4:2:2 only libavcodec's tile decoder takes.
    const Decoder avcodec = Decoder::Avcodec;
    QTest::newRow("avcodec-8-bit-422") << QStringLiteral("crabbyavif/blue_422.heic") << 0 << 8 << true << avcodec;
    QTest::newRow("avcodec-8-bit-422-half-turn")
        << QStringLiteral("crabbyavif/blue_422.heic") << 2 << 8 << true << avcodec;
    QTest::newRow("avcodec-10-bit-422-grid") << QStringLiteral("pillow_heif/cat.hif") << 0 << 10 << true << avcodec;
    QTest::newRow("avcodec-10-bit-422-grid-half-turn")
        << QStringLiteral("pillow_heif/cat.hif") << 2 << 10 << true << avcodec;
    QTest::newRow("avcodec-10-bit-420-one-tile-odd-width")
        << QStringLiteral("pillow_heif/RGB_10__29x100.heif") << 0 << 10 << false << avcodec;
    QTest::newRow("avcodec-12-bit-420-one-tile")
        << QStringLiteral("pillow_heif/RGB_12__29x100.heif") << 0 << 12 << false << avcodec;
    // "@bits-chroma" rows are encoded by the test at 200 x 120; the turned one exercises a quarter
    // turn on deep samples.
    QTest::newRow("avcodec-10-bit-422-fixture") << QStringLiteral("@10-422") << 0 << 10 << true << avcodec;
    QTest::newRow("avcodec-10-bit-420-fixture-turned") << QStringLiteral("@10-420") << 1 << 10 << false << avcodec;
}

// The direct planes, turned to RGB as a JPEG viewer does (BT.601 full range, each chroma
// sample covering its 2 x 2 block, or 2 x 1 for 4:2:2), against libheif's RGB decode with
// libde265, turned by the extra quarter turns. Deeper photos are compared with libheif's
// deep RGB scaled to 8 bits: their luma and chroma rounded to 8 bits each may move a
// colour by up to two levels then, but not all colours one way.
void HevcPluginTest::directDecodeMatchesLibheif()
{
    QFETCH(QString, photo);
    QFETCH(int, extraQuarterTurns);
    QFETCH(int, bits);
    QFETCH(bool, chroma422);
    QFETCH(Decoder, decoder);
    QByteArray file;
    QString path = PhotoPath(photo);
    QTemporaryDir folder;
    // "@10-422" is split into 10 and "422". The fixture is written to a temporary folder, because
    // the direct path reads from a file path.
    if (photo.startsWith('@')) {
        const QStringList kind = photo.mid(1).split('-');
        file = EncodeFixture(kind[0].toInt(), qPrintable(kind[1]), 200, 120);
        QVERIFY(!file.isEmpty());
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("fixture.heic"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    } else {
        file = ReadPhoto(photo);
    }
    corvex::Ycc420Picture picture;
    // Both scope fields set to true, so the deeper and 4:2:2 rows are not declined; two threads.
    QVERIFY(DirectDecode(path, decoder, 2, extraQuarterTurns, picture, {true, true}));
    // The check below converts with fixed BT.601 full-range factors, so the picture must be full
    // range and carry one of these matrix codes.
    QVERIFY(picture.fullRange);
    QVERIFY(picture.matrixCoefficients == 2 || picture.matrixCoefficients == 5 || picture.matrixCoefficients == 6);

    QCOMPARE(picture.chroma422, chroma422);
    // Deep photos are compared with libheif's 16-bit RGB, which is scaled to 8 bits below.
    const Decoded reference = DecodeWith(file, Decoder::Libde265, heif_colorspace_RGB,
                                         bits > 8 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    QCOMPARE(reference.error.code, heif_error_Ok);
    const int width = heif_image_get_primary_width(reference.image.get());
    const int height = heif_image_get_primary_height(reference.image.get());
    // An odd number of quarter turns swaps the sides: a 200 x 120 fixture turned once must give a
    // 120 x 200 picture.
    const bool swapsSides = extraQuarterTurns % 2 != 0;
    QCOMPARE(picture.width, swapsSides ? height : width);
    QCOMPARE(picture.height, swapsSides ? width : height);
    QCOMPARE(picture.luma.size(), size_t(picture.width) * size_t(picture.height));
    // Chroma columns round up: a 29-wide picture has 15.
    const int chromaWidth = (picture.width + 1) / 2;
    QCOMPARE(picture.blueDiff.size(), size_t(chromaWidth) * size_t(picture.chromaHeight()));

    int stride = 0;
    const uint8_t *rgb = heif_image_get_plane_readonly(reference.image.get(), heif_channel_interleaved, &stride);
    const double scale = 255.0 / ((1 << bits) - 1);
    int maxDifference = 0;
    int64_t signedTotal = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int sourceX = x, sourceY = y;
            // Maps each pixel of the turned picture back to the reference. Worked for one turn
            // with width 200: picture (0, 0) reads reference (199, 0), and picture (5, 0) reads
            // (199, 5).
            switch (extraQuarterTurns) {
            case 1:
                sourceX = width - 1 - y;
                sourceY = x;
                break;
            case 2:
                sourceX = width - 1 - x;
                sourceY = height - 1 - y;
                break;
            case 3:
                sourceX = y;
                sourceY = height - 1 - x;
                break;
            default:
                break;
            }
            // 4:2:2 has one chroma row per luma row, 4:2:0 one per two; columns are always halved.
            // Worked for 4:2:0 with x = 5, y = 3 and chromaWidth 100: 1 * 100 + 2 = 102.
            const size_t chroma = size_t(picture.chroma422 ? y : y / 2) * size_t(chromaWidth) + size_t(x / 2);
            const double luma = picture.luma[size_t(y) * size_t(picture.width) + size_t(x)];
            const double blue = picture.blueDiff[chroma] - 128.0;
            const double red = picture.redDiff[chroma] - 128.0;
            const double converted[3] = {luma + 1.402 * red, luma - 0.344136 * blue - 0.714136 * red,
                                         luma + 1.772 * blue};
            for (int channel = 0; channel < 3; ++channel) {
                // Rounded and clamped to 0..255, as an 8-bit RGB value would be.
                const int value = int(std::clamp(std::round(converted[channel]), 0.0, 255.0));
                int expected = 0;
                if (bits > 8) {
                    uint16_t sample = 0;
                    std::memcpy(&sample, rgb + ptrdiff_t(sourceY) * stride + (sourceX * 3 + channel) * 2, 2);
                    // Scaled to 8 bits with rounding: for 10 bits a sample of 512 gives 512 * 255
                    // / 1023 = 127.6, so 128.
                    expected = int(std::lround(sample * scale));
                } else {
                    expected = rgb[ptrdiff_t(sourceY) * stride + sourceX * 3 + channel];
                }
                maxDifference = std::max(maxDifference, std::abs(value - expected));
                // The signed total keeps the direction of each difference, so a steady lean one
                // way shows even when every single difference is within tolerance.
                signedTotal += value - expected;
            }
        }
    }
    QVERIFY2(maxDifference <= (bits > 8 ? 2 : 1), qPrintable(QString::number(maxDifference)));
    // Rounding, not truncation, to 8 bits: no drift towards black.
    const double bias = double(signedTotal) / (3.0 * picture.width * picture.height);
    QVERIFY2(std::abs(bias) <= 0.2, qPrintable(QString::number(bias)));
}

void HevcPluginTest::directDecodeDeclines_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("extraQuarterTurns");
    QTest::addColumn<bool>("wideScope"); // deeper samples and 4:2:2 taken
    QTest::addColumn<Decoder>("decoder");
    // Every row here must be declined; wideScope says whether deeper samples and 4:2:2 were
    // allowed and still refused.
    for (const Decoder decoder : {Decoder::Avcodec, Decoder::Libde265}) {
        const char *name = decoder == Decoder::Avcodec ? kAvcodec : kLibde265;
        QTest::addRow("%s-10-bit", name) << QStringLiteral("pillow_heif/10bit.heic") << 0 << false << decoder;
        QTest::addRow("%s-chroma-422", name) << QStringLiteral("crabbyavif/blue_422.heic") << 0 << false << decoder;
        QTest::addRow("%s-10-bit-422-grid", name) << QStringLiteral("pillow_heif/cat.hif") << 0 << false << decoder;
        // 4:2:2 turned by a quarter is declined even with the wide scope.
        QTest::addRow("%s-chroma-422-quarter-turn", name)
            << QStringLiteral("crabbyavif/blue_422.heic") << 1 << true << decoder;
        QTest::addRow("%s-10-bit-422-grid-quarter-turn", name)
            << QStringLiteral("pillow_heif/cat.hif") << 3 << true << decoder;
        QTest::addRow("%s-monochrome", name) << QStringLiteral("pillow_heif/L_8__29x100.heif") << 0 << false << decoder;
        QTest::addRow("%s-monochrome-10-bit", name)
            << QStringLiteral("pillow_heif/L_10__29x100.heif") << 0 << true << decoder;
        QTest::addRow("%s-chroma-444", name)
            << QStringLiteral("pillow_heif/RGB_8_chroma444.heif") << 0 << false << decoder;
        QTest::addRow("%s-chroma-444-wide", name)
            << QStringLiteral("pillow_heif/RGB_8_chroma444.heif") << 0 << true << decoder;
        QTest::addRow("%s-clean-aperture", name) << QStringLiteral("libheif/hevc32.heif") << 0 << false << decoder;
        // An odd-width picture turned by a quarter is declined as well.
        QTest::addRow("%s-odd-width-turned", name)
            << QStringLiteral("pillow_heif/pug_1_1.heic") << 1 << false << decoder;
        QTest::addRow("%s-truncated-grid", name)
            << QStringLiteral("pillow_heif/truncated_big_old.heic") << 0 << false << decoder;
        QTest::addRow("%s-tiles-missing", name) << QStringLiteral("libheif/github_45.heic") << 0 << false << decoder;
        QTest::addRow("%s-not-heif", name) << QStringLiteral("libheif/github_20.heic") << 0 << false << decoder;
        QTest::addRow("%s-empty-file", name)
            << QStringLiteral("pillow_heif/corrupted_empty.heic") << 0 << false << decoder;
        // The path-level failures: a missing file and a folder, next to files that cannot be read
        // as HEIF.
        QTest::addRow("%s-no-such-file", name) << QStringLiteral("no/such/file.heic") << 0 << false << decoder;
        QTest::addRow("%s-a-folder", name) << QStringLiteral("libheif") << 0 << false << decoder;
    }
    // libde265's tile decoder takes 8-bit 4:2:0 only, whatever the caller's scope.
    const Decoder libde265 = Decoder::Libde265;
    QTest::newRow("libde265-10-bit-wide") << QStringLiteral("pillow_heif/10bit.heic") << 0 << true << libde265;
    QTest::newRow("libde265-chroma-422-wide") << QStringLiteral("crabbyavif/blue_422.heic") << 0 << true << libde265;
    QTest::newRow("libde265-10-bit-422-grid-wide") << QStringLiteral("pillow_heif/cat.hif") << 0 << true << libde265;
}

void HevcPluginTest::directDecodeDeclines()
{
    QFETCH(QString, photo);
    QFETCH(int, extraQuarterTurns);
    QFETCH(bool, wideScope);
    QFETCH(Decoder, decoder);
    corvex::Ycc420Picture picture;
    // Both scope fields follow wideScope; two threads.
    QVERIFY(!DirectDecode(PhotoPath(photo), decoder, 2, extraQuarterTurns, picture, {wideScope, wideScope}));
}

void HevcPluginTest::directDecodeRejectsDamagedTile_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("chroma");
    // Row names carry the decoder id; libde265 gets no 10-bit 4:2:2 row, as it takes only 8-bit
    // 4:2:0.
    QTest::addRow("%s-8-bit-420", kAvcodec) << Decoder::Avcodec << 8 << QByteArray("420");
    QTest::addRow("%s-8-bit-420", kLibde265) << Decoder::Libde265 << 8 << QByteArray("420");
    QTest::addRow("%s-10-bit-422", kAvcodec) << Decoder::Avcodec << 10 << QByteArray("422");
}

void HevcPluginTest::directDecodeRejectsDamagedTile()
{
    QFETCH(Decoder, decoder);
    QFETCH(int, bits);
    QFETCH(QByteArray, chroma);
    // A 64 x 64 fixture in the row's depth and subsampling.
    QByteArray file = EncodeFixture(bits, chroma.constData());
    QVERIFY(!file.isEmpty());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("fixture.heic"));
    // Every save overwrites the same file, so each DirectDecode below reads the latest damage
    // only.
    const auto save = [&path](const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    // The scope opens just what this fixture needs: deeper samples for 10 bits, 4:2:2 for "422".
    const corvex::DirectDecodeScope scope{bits > 8, chroma == "422"};
    corvex::Ycc420Picture picture;
    QVERIFY(save(file));
    // The undamaged file must decode first, so each later refusal is caused by its damage; one
    // thread.
    QVERIFY(DirectDecode(path, decoder, 1, 0, picture, scope));
    QCOMPARE(picture.width, 64);
    QCOMPARE(picture.chroma422, scope.chroma422);

    // The declared size must be what the stream decodes to.
    QByteArray smaller = file;
    // ispe is a full box: after the type come four bytes of version and flags, then width and
    // height as 32-bit big-endian values. So ispe + 8 is the width, and the eight bytes declare
    // the 64 x 64 fixture as 16 x 16.
    const qsizetype ispe = smaller.indexOf("ispe");
    QVERIFY(ispe > 0);
    smaller.replace(ispe + 8, 8, QByteArray("\0\0\0\x10\0\0\0\x10", 8));
    QVERIFY(save(smaller));
    QVERIFY(!DirectDecode(path, decoder, 1, 0, picture, scope));

    // The tile's data cut short at the end of the file.
    QVERIFY(save(file.left(file.size() - 40)));
    QVERIFY(!DirectDecode(path, decoder, 1, 0, picture, scope));

    // slice is the first payload byte of mdat. Skipping the 4-byte length and the 2-byte NAL
    // header lands on the slice header, the same spot the slice-header-garbage row damages at
    // offset 10 from the marker.
    const qsizetype slice = file.indexOf("mdat") + 4;
    file.replace(slice + 6, 24, QByteArray(24, '\xff'));
    QVERIFY(save(file));
    // The file keeps its full size and its declared size; only the slice is damaged.
    QVERIFY(!DirectDecode(path, decoder, 1, 0, picture, scope));
}

void HevcPluginTest::libde265PlanesAreLibavcodecs_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("extraQuarterTurns");
    QTest::newRow("64x64") << QStringLiteral("libheif/colors-no-alpha.heic") << 0;
    QTest::newRow("limited-range") << QStringLiteral("libheif/example.heic") << 0;
    QTest::newRow("single-image-turned") << QStringLiteral("oiio/IMG_7702_small.heic") << 3;
    QTest::newRow("one-tile-odd-canvas") << QStringLiteral("pillow_heif/pug_1_1.heic") << 0;
    QTest::newRow("grid-2x2") << QStringLiteral("pillow_heif/rgb8_210_128_2_2.heic") << 0;
    QTest::newRow("grid-exif-8") << QStringLiteral("metadata-extractor/IMG_2927.HEIC") << 1;
}

// Two decoders of the same standard: the same samples, in the same places.
void HevcPluginTest::libde265PlanesAreLibavcodecs()
{
    QFETCH(QString, photo);
    QFETCH(int, extraQuarterTurns);
    // Default scope: only 8-bit 4:2:0 is taken, which every row here is; two threads each.
    corvex::Ycc420Picture ours, theirs;
    QVERIFY(DirectDecode(PhotoPath(photo), Decoder::Libde265, 2, extraQuarterTurns, ours));
    QVERIFY(DirectDecode(PhotoPath(photo), Decoder::Avcodec, 2, extraQuarterTurns, theirs));
    QCOMPARE(ours.width, theirs.width);
    QCOMPARE(ours.height, theirs.height);
    // Exact equality of whole planes, not a tolerance.
    QVERIFY(ours.luma == theirs.luma);
    QVERIFY(ours.blueDiff == theirs.blueDiff);
    QVERIFY(ours.redDiff == theirs.redDiff);
    QCOMPARE(ours.matrixCoefficients, theirs.matrixCoefficients);
    QCOMPARE(ours.fullRange, theirs.fullRange);
}

void HevcPluginTest::streamColourReadBeforeDecoding_data()
{
    QTest::addColumn<QString>("photo");
    QTest::newRow("unspecified-full-range") << QStringLiteral("libheif/colors-no-alpha.heic");
    QTest::newRow("unspecified-limited-range") << QStringLiteral("libheif/example.heic");
    QTest::newRow("one-tile-grid") << QStringLiteral("pillow_heif/pug_1_1.heic");
    QTest::newRow("grid") << QStringLiteral("metadata-extractor/IMG_2927.HEIC");
}

// The parameter sets' colour, read before decoding, is what libavcodec reports of the picture.
void HevcPluginTest::streamColourReadBeforeDecoding()
{
    QFETCH(QString, photo);
    // The file is opened again for PeekStreamColour, which reads colour from the meta without
    // decoding a picture.
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(qPrintable(PhotoPath(photo)), "rb"));
    QVERIFY(file);
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    const std::optional<corvex::StreamColour> declared = corvex::PeekStreamColour(meta);
    // Every row must have colour that can be read this way.
    QVERIFY(declared);
    corvex::Ycc420Picture picture;
    QVERIFY(DirectDecode(PhotoPath(photo), Decoder::Avcodec, 2, 0, picture));
    QCOMPARE(declared->matrixCoefficients, picture.matrixCoefficients);
    QCOMPARE(declared->fullRange, picture.fullRange);
}

void HevcPluginTest::pastedTilesTurnLikeTheCanvas_data()
{
    QTest::addColumn<int>("canvasWidth");
    QTest::addColumn<int>("canvasHeight");
    QTest::addColumn<int>("tileWidth");
    QTest::addColumn<int>("tileHeight");
    QTest::addColumn<int>("quarterTurns");
    // Each layout is run at all four quarter-turn counts.
    for (int turns = 0; turns < 4; ++turns) {
        // Odd sizes leave partial 8 x 8 blocks and partial tiles at the right and bottom;
        // the large tiles span several 64 x 64 regions.
        QTest::addRow("small-odd-%d", turns) << 37 << 23 << 16 << 10 << turns;
        QTest::addRow("large-odd-%d", turns) << 301 << 173 << 136 << 72 << turns;
        QTest::addRow("one-tile-odd-%d", turns) << 67 << 9 << 67 << 9 << turns;
        QTest::addRow("narrower-than-a-block-%d", turns) << 5 << 7 << 5 << 7 << turns;
    }
}

// Every tile pasted onto the turned plane against a sample by sample turn of the whole canvas.
void HevcPluginTest::pastedTilesTurnLikeTheCanvas()
{
    QFETCH(int, canvasWidth);
    QFETCH(int, canvasHeight);
    QFETCH(int, tileWidth);
    QFETCH(int, tileHeight);
    QFETCH(int, quarterTurns);
    // The pattern depends on x, y and their product, so a sample pasted in the wrong place differs
    // from its expected value in most places.
    const auto sample = [](int x, int y) { return uint8_t((x * 7 + y * 13 + (x * y >> 3)) & 0xff); };
    const bool swapsSides = quarterTurns % 2 != 0;
    const int width = swapsSides ? canvasHeight : canvasWidth;
    const int height = swapsSides ? canvasWidth : canvasHeight;
    // The target is wider than the picture, as a stride may be, and starts filled so that
    // samples left out show.
    const int targetStride = width + 3;
    std::vector<uint8_t> target(size_t(targetStride) * size_t(height), 0xa5);
    // Rotation is built from the canvas size before the turn, not the turned plane's size.
    const corvex::Rotation rotation{quarterTurns, canvasWidth, canvasHeight};
    for (int tileY = 0; tileY < canvasHeight; tileY += tileHeight) {
        for (int tileX = 0; tileX < canvasWidth; tileX += tileWidth) {
            // The last tile in a row or column is clipped to the canvas. Worked for canvas 37 with
            // tiles 16 wide: the tile at x = 32 shows 5 columns.
            const int visibleWidth = std::min(tileWidth, canvasWidth - tileX);
            const int visibleHeight = std::min(tileHeight, canvasHeight - tileY);
            // Tile rows are padded by 11 bytes, so stride and width differ and a paste that mixes
            // them up goes wrong.
            const int sourceStride = tileWidth + 11;
            std::vector<uint8_t> tile(size_t(sourceStride) * size_t(tileHeight), 0);
            // The whole tile is filled, but only the visible part is passed on, so samples past
            // the canvas must never reach the target.
            for (int y = 0; y < tileHeight; ++y)
                for (int x = 0; x < tileWidth; ++x)
                    tile[size_t(y) * size_t(sourceStride) + size_t(x)] = sample(tileX + x, tileY + y);
            corvex::PastePlane(tile.data(), sourceStride, visibleWidth, visibleHeight, tileX, tileY, rotation,
                               target.data(), targetStride);
        }
    }
    for (int y = 0; y < height; ++y) {
        // Columns past the picture width, up to the stride, are checked too: they must still hold
        // the fill value.
        for (int x = 0; x < targetStride; ++x) {
            int sourceX = x, sourceY = y;
            switch (quarterTurns) {
            case 1:
                sourceX = canvasWidth - 1 - y;
                sourceY = x;
                break;
            case 2:
                sourceX = canvasWidth - 1 - x;
                sourceY = canvasHeight - 1 - y;
                break;
            case 3:
                sourceX = y;
                sourceY = canvasHeight - 1 - x;
                break;
            default:
                break;
            }
            // Inside the picture the expected value is the turned canvas sample; in the padding it
            // is the fill value.
            const uint8_t expected = x < width ? sample(sourceX, sourceY) : uint8_t(0xa5);
            const uint8_t pasted = target[size_t(y) * size_t(targetStride) + size_t(x)];
            if (pasted != expected)
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3, expected %4").arg(x).arg(y).arg(pasted).arg(expected)));
        }
    }
}

void HevcPluginTest::rgbRowsAreLibheifs_data()
{
    QTest::addColumn<QString>("photo"); // a shared photo, or empty for a fixture
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("primaries");
    QTest::addColumn<int>("matrix");
    QTest::addColumn<bool>("fullRange");
    // Colour declared by the stream only: matrix unspecified, limited range.
    QTest::newRow("example-limited") << QStringLiteral("libheif/example.heic") << 1280 << 854 << 0 << 2 << false;
    // Fixtures with an nclx box (transfer BT.709, SDR).
    QTest::newRow("bt709-limited") << QString() << 96 << 64 << 1 << 1 << false;
    QTest::newRow("bt709-full") << QString() << 96 << 64 << 1 << 1 << true;
    QTest::newRow("bt601-limited") << QString() << 96 << 64 << 6 << 6 << false;
    QTest::newRow("bt601-full") << QString() << 96 << 64 << 6 << 6 << true;
    QTest::newRow("bt470bg-limited") << QString() << 96 << 64 << 5 << 5 << false;
    QTest::newRow("bt2020-limited") << QString() << 96 << 64 << 9 << 9 << false;
    QTest::newRow("bt709-limited-odd-size") << QString() << 67 << 35 << 1 << 1 << false;
}

// The RGB rows made from libde265's planes are libheif's own RGB decode of the same photo,
// byte for byte: the JPEG stays the one libheif's pixels gave.
void HevcPluginTest::rgbRowsAreLibheifs()
{
    QFETCH(QString, photo);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, primaries);
    QFETCH(int, matrix);
    QFETCH(bool, fullRange);
    QString path = PhotoPath(photo);
    if (photo.isEmpty()) {
        // Gradients, and saturated corners whose conversion clips.
        std::vector<uint16_t> rgb(size_t(width) * size_t(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint16_t *pixel = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
                const bool corner = x < width / 4 && y < height / 4;
                // The top-left quarter is pure red, whose conversion can clip; elsewhere the
                // values ramp or repeat every 256.
                pixel[0] = corner ? 255 : uint16_t(x * 255 / (width - 1));
                pixel[1] = corner ? 0 : uint16_t(y * 255 / (height - 1));
                pixel[2] = corner ? 0 : uint16_t((x * 7 + y * 13) % 256);
            }
        // static, so one temporary folder serves every row; each fixture row overwrites the same
        // file.
        static QTemporaryDir folder;
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("ycc-rgb.heic"));
        QVERIFY(WriteRgbFixture(qPrintable(path), width, height, 8, rgb, primaries, 1, matrix, "420", fullRange));
    }

    corvex::Ycc420Picture picture;
    // The libde265 direct path with the default scope; the fixtures are 8-bit 4:2:0.
    QVERIFY(DirectDecode(path, Decoder::Libde265, 2, 0, picture));
    QCOMPARE(picture.width, width);
    QCOMPARE(picture.height, height);
    // The conversion the decoder library chooses: by the container's nclx box when there is one.
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(qPrintable(path), "rb"));
    QVERIFY(file);
    const corvex::HeifMeta meta = corvex::ReadHeifMeta(file.get());
    QVERIFY(meta.primary);
    // Colour of the primary item, read from the container alone.
    const corvex::HeifColour colour = corvex::ReadItemColour(meta, meta.items.at(*meta.primary));
    QCOMPARE(bool(colour.nclx), primaries != 0);
    // The nclx box decides matrix and range when present; otherwise the values the decode reported
    // are used.
    const int usedMatrix = colour.nclx ? colour.nclx->matrix : picture.matrixCoefficients;
    const bool usedFullRange = colour.nclx ? colour.nclx->fullRange : picture.fullRange;
    QCOMPARE(usedMatrix, matrix);
    QCOMPARE(usedFullRange, fullRange);
    // YccRgbRows must accept the chosen matrix for its rows to stand for libheif's conversion.
    QVERIFY(corvex::RgbRowsTakeMatrix(usedMatrix));

    QFile input(path);
    QVERIFY(input.open(QIODevice::ReadOnly));
    const Decoded reference =
        DecodeWith(input.readAll(), Decoder::Libde265, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    QVERIFY2(reference.error.code == heif_error_Ok, reference.message.constData());
    int stride = 0;
    // libheif's RGB rows, three bytes per pixel, stride bytes apart.
    const uint8_t *theirs = heif_image_get_plane_readonly(reference.image.get(), heif_channel_interleaved, &stride);
    QVERIFY(theirs != nullptr);
    QCOMPARE(heif_image_get_width(reference.image.get(), heif_channel_interleaved), width);

    // The picture's vectors are packed, so the row steps given are the luma width and the
    // rounded-up chroma width: 67 and 34 for the odd-size fixture.
    const corvex::Ycc420Planes planes{picture.luma.data(), picture.blueDiff.data(), picture.redDiff.data(),
                                      picture.width,       (picture.width + 1) / 2, (picture.width + 1) / 2};
    // Converts the planes to RGB one row at a time, read back with row(y).
    corvex::YccRgbRows rows(planes, width, usedMatrix, usedFullRange);
    int maxDifference = 0;
    int64_t differing = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t *ours = rows.row(y);
        const uint8_t *their = theirs + ptrdiff_t(y) * stride;
        // Only width * 3 bytes per row are compared, so padding in libheif's stride is ignored.
        for (int i = 0; i < width * 3; ++i) {
            const int difference = std::abs(int(ours[i]) - int(their[i]));
            maxDifference = std::max(maxDifference, difference);
            differing += difference != 0;
        }
    }
    // Every byte must match; the count and largest difference only explain a failure.
    QVERIFY2(differing == 0,
             qPrintable(QStringLiteral("%1 samples differ, by up to %2").arg(differing).arg(maxDifference)));
}

// Runs the tests with a Qt core application, without a GUI.
QTEST_GUILESS_MAIN(HevcPluginTest)
#include "tst_hevcplugin.moc"
