// The decoder library's sRGB output (request toSrgb): colours held against an independent
// transform of libheif's own decode with the photo's profile (lcms2 in double precision,
// pixel by pixel), the sRGB profile carried instead of the photo's, and photos already in
// sRGB (or without a colour description) written byte for byte as without the option.
#include "corvex/api/corvex.h"

#include "HeicFixture.h"
#include "JpegReadBack.h"
#include "LibraryConvert.h"
#include "PngReadBack.h"
#include "tests/support/DeltaE.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns a Qt path into the local 8-bit file name that libheif, lcms2 and the read-back helpers
// take as a C string.
std::string Local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Runs one conversion through ConvertAdjusted, setting only quality and the toSrgb flag on the
// request. The tests compare the low byte of the returned code with 1, which marks a written
// output.
int32_t Convert(uint32_t handle, const QString &photo, const QString &output, int32_t format, bool toSrgb,
                int quality = 100)
{
    return ConvertAdjusted(handle, photo, output, format, [&](corvex_request &request) {
        request.quality = quality;
        request.toSrgb = toSrgb ? 1 : 0;
    });
}

// Returns the whole file, or an empty array when it cannot be opened. A missing output then fails
// the callers' non-empty and equality checks instead of reading as a match.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ICC profile libheif reads for the photo's primary image; empty when it has none.
std::vector<uint8_t> PhotoProfile(const QString &photo)
{
    std::vector<uint8_t> profile;
    // The context and the handle are held by unique_ptrs with libheif's release functions, so
    // every early return below frees what was allocated so far.
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    if (heif_context_read_from_file(context.get(), Local(photo).c_str(), nullptr).code != heif_error_Ok)
        return profile;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return profile;
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(raw,
                                                                                          &heif_image_handle_release);
    // A size of zero means the image has no raw profile, and the copy is skipped. A failed copy
    // also clears the vector, so callers see either a whole profile or none.
    profile.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
    if (!profile.empty() && heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code != heif_error_Ok)
        profile.clear();
    return profile;
}

// Deleter for lcms2 profile handles, letting Profile close them on every return path. unique_ptr
// skips it for a null handle, so NclxProfile may return nullptr.
struct ProfileCloser
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The profile an nclx description (ITU-T H.273 primaries, sRGB's transfer) stands for, made
// by lcms2 from the chromaticities the standard gives.
Profile NclxProfile(int primaries)
{
    // The D65 white point, shared by both sets of primaries below.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE chromaticities{};
    // Any other primaries code gives a null profile, which the caller's QVERIFY then rejects.
    if (primaries == 12) // Display P3
        chromaticities = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    else if (primaries == 9) // BT.2020
        chromaticities = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    else
        return nullptr;
    // Parameters of lcms2's type-4 curve, Y = (aX + b)^g at or above d and Y = cX below, in the
    // order g, a, b, c, d. Here they give sRGB's piecewise curve for all three channels.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &chromaticities, curves));
    // lcms2 writes the curves into the profile's tags, so this handle is freed once the profile
    // exists.
    cmsFreeToneCurve(curve);
    return profile;
}

// A P3 profile whose black is not zero (its curves start at 2 % light), so that black point
// compensation has work to do and the library hands the transform to lcms2 itself.
std::vector<uint8_t> RaisedBlackProfile()
{
    // Same white point and P3 primaries as NclxProfile; only the tone curve differs.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE chromaticities{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Y = (aX + b)^g + e above d, cX + f below: sRGB's curve scaled into 0.02..1.
    const cmsFloat64Number raised[7] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 0.98 / 12.92, 0.04045, 0.02, 0.02};
    // Type 5 is type 4 plus the offsets e and f. With f = 0.02, an input of 0 maps to 0.02 rather
    // than 0, which is the raised black.
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 5, raised);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &chromaticities, curves));
    cmsFreeToneCurve(curve);
    // Serialised with cmsSaveProfileToMem's two calls: a null buffer first to learn the size, then
    // the real write. Any failure returns an empty vector, which initTestCase rejects.
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile == nullptr || !cmsSaveProfileToMem(profile.get(), nullptr, &size))
        return bytes;
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        bytes.clear();
    return bytes;
}

// A picture's colours at a grid of pixels, sRGB samples 0..1.
struct Sampled
{
    // Non-empty when the picture could not be read or transformed; width, height and rgb are then
    // left unset.
    QString problem;
    int width = 0, height = 0;
    // Three doubles per sampled pixel, in grid order, so two Sampled of the same picture size line
    // up pixel for pixel.
    std::vector<double> rgb;
};

// Builds the failure form of Sampled, with only the problem text set.
Sampled Failed(const QString &problem)
{
    Sampled sampled;
    sampled.problem = problem;
    return sampled;
}

// At most about 100 000 pixels: every step-th of every step-th row.
int GridStep(int width, int height)
{
    // For example, 4032 × 3024 gives sqrt(121.9), so step 11 and about 367 × 275 samples. Any
    // picture under 100 000 pixels, such as 99 × 61, gets step 1, so every pixel is sampled.
    return std::max(1, int(std::sqrt(double(width) * double(height) / 100000.0)));
}

// Calls read(x, y, out) for each grid pixel; read writes three 0..1 values, which are appended.
// The reference and the outputs all go through here, so the same coordinates are compared.
template <typename Read> Sampled SampleGrid(int width, int height, Read read)
{
    Sampled sampled;
    sampled.width = width;
    sampled.height = height;
    const int step = GridStep(width, height);
    // Starting at step / 2 centres each sample in its step × step cell. With step 1 the start is 0
    // and nothing is skipped.
    for (int y = step / 2; y < height; y += step) {
        for (int x = step / 2; x < width; x += step) {
            double pixel[3];
            read(x, y, pixel);
            sampled.rgb.insert(sampled.rgb.end(), pixel, pixel + 3);
        }
    }
    return sampled;
}

// libheif's decode of the photo taken to sRGB by lcms2 with the given profile, relative
// colorimetric with black point compensation, in double precision, unoptimised.
Sampled IndependentSrgb(const QString &photo, cmsHPROFILE profile, bool highBitDepth, bool withAlpha)
{
    // highBitDepth keeps samples above 8 bits as two bytes each. withAlpha adds a fourth channel,
    // which the reading below steps over.
    const HeifPixels decoded = DecodeWithLibheif(Local(photo), highBitDepth, withAlpha);
    if (!decoded.ok)
        return Failed(QStringLiteral("libheif cannot decode it"));
    const Profile srgb(cmsCreate_sRGBProfile());
    // NOOPTIMIZE and NOCACHE stop lcms2 from building a precomputed table or reusing the previous
    // pixel's result, so each sampled pixel is transformed on its own in double precision.
    const std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
        cmsCreateTransform(profile, TYPE_RGB_DBL, srgb.get(), TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
        &cmsDeleteTransform);
    if (transform == nullptr)
        return Failed(QStringLiteral("lcms2 cannot make the transform"));
    // The full-scale code of the decode's depth, 255 for 8 bits or 1023 for 10, used to scale
    // samples into 0..1.
    const double maxValue = double((1 << decoded.bits) - 1);
    return SampleGrid(decoded.width, decoded.height, [&](int x, int y, double *out) {
        // Position of the pixel in the interleaved samples. With 4 channels, only c = 0..2 is
        // read, so alpha never reaches the transform.
        const size_t index = (size_t(y) * size_t(decoded.width) + size_t(x)) * size_t(decoded.channels);
        double in[3];
        for (int c = 0; c < 3; ++c) {
            const size_t at = index + size_t(c);
            // In high bit depth each sample is two bytes, low byte first. For example, 0xFF then
            // 0x03 gives 1023, which over maxValue 1023 is 1.0.
            in[c] = (highBitDepth ? double(decoded.samples[at * 2] | (decoded.samples[at * 2 + 1] << 8))
                                  : double(decoded.samples[at]))
                    / maxValue;
        }
        cmsDoTransform(transform.get(), in, out, 1);
        // Colours outside sRGB come out below 0 or above 1. Clamping keeps them to what an 8- or
        // 16-bit output file can hold.
        for (int c = 0; c < 3; ++c)
            out[c] = std::clamp(out[c], 0.0, 1.0);
    });
}

Sampled OutputColours(const QString &output, int32_t format)
{
    // A PNG is read at its own depth, 8 or 16 bits. One with fewer than three channels fails,
    // because three colours are compared.
    if (format == CORVEX_FORMAT_PNG) {
        const DecodedPng png = ReadPng(Local(output));
        if (!png.ok || png.channels < 3)
            return Failed(QStringLiteral("the PNG cannot be read as colour"));
        const double maxValue = png.bitDepth == 16 ? 65535.0 : 255.0;
        return SampleGrid(png.width, png.height, [&](int x, int y, double *out) {
            const size_t index = (size_t(y) * size_t(png.width) + size_t(x)) * size_t(png.channels);
            for (int c = 0; c < 3; ++c)
                out[c] = png.samples[index + size_t(c)] / maxValue;
        });
    }
    // Any other format is read as a JPEG. Only three-component JPEGs are accepted, and their
    // samples are 8-bit.
    const DecodedJpeg jpeg = ReadJpeg(Local(output));
    if (!jpeg.ok || jpeg.components != 3)
        return Failed(QStringLiteral("the JPEG cannot be read as colour"));
    return SampleGrid(jpeg.width, jpeg.height, [&](int x, int y, double *out) {
        const size_t index = (size_t(y) * size_t(jpeg.width) + size_t(x)) * 3;
        for (int c = 0; c < 3; ++c)
            out[c] = jpeg.pixels[index + size_t(c)] / 255.0;
    });
}

// Converts both sRGB triples of each pixel to Lab and averages their CIEDE2000 difference. The
// pixel count comes from first, so callers first check that widths and heights agree. With no
// samples it returns 0.
double MeanDeltaE00(const Sampled &first, const Sampled &second)
{
    double sum = 0;
    const size_t pixels = first.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const double *a = &first.rgb[i * 3], *b = &second.rgb[i * 3];
        sum += DeltaE00(SrgbToLab(a[0], a[1], a[2]), SrgbToLab(b[0], b[1], b[2]));
    }
    return pixels == 0 ? 0.0 : sum / double(pixels);
}

// Saturated gradients: red to green across, blue rising down, as an 8- or 10-bit picture.
std::vector<uint16_t> ColourfulPicture(int width, int height, int bits)
{
    const int maxValue = (1 << bits) - 1;
    std::vector<uint16_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing keeps precision: at width 99 and 8 bits, x = 49 gives
            // 255 × 49 / 98 = 127 red and the same green. Width and height must be at least 2, or
            // these lines divide by zero.
            rgb.push_back(uint16_t(maxValue * x / (width - 1)));
            rgb.push_back(uint16_t(maxValue * (width - 1 - x) / (width - 1)));
            rgb.push_back(uint16_t(maxValue * y / (height - 1)));
        }
    }
    return rgb;
}

} // namespace

// Checks toSrgb through one library handle opened in initTestCase, with fixtures that initTestCase
// generates into m_folder for the later tests.
class TestCorvexSrgb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deltaE00MatchesPublishedPairs_data();
    void deltaE00MatchesPublishedPairs();
    void coloursMatchAnIndependentTransform_data();
    void coloursMatchAnIndependentTransform();
    void photosAlreadySrgbAreUntouched_data();
    void photosAlreadySrgbAreUntouched();
    void outputCarriesTheSrgbProfile_data();
    void outputCarriesTheSrgbProfile();

private:
    // Shared by every test and released in cleanupTestCase.
    uint32_t m_handle = 0;
    QTemporaryDir m_folder;
    // Fixture paths written in initTestCase. The data rows select them by sentinel values,
    // resolved in the test bodies.
    QString m_nclxP3, m_nclxBt2020, m_nclxP3Deep, m_nclxP3Chroma444, m_nclxP3OneLargeTile, m_pq, m_raisedBlack;
};

void TestCorvexSrgb::initTestCase()
{
    REQUIRE_TEST_PHOTOS();
    QVERIFY(m_folder.isValid());
    // Every conversion below needs this handle, so a failure here stops the whole run.
    m_handle = corvexlib_init(CORVEX_INIT_CODE);
    QVERIFY(m_handle != 0);
    // Photos that describe their colours by nclx alone (BT.601 matrix, full range).
    m_nclxP3 = m_folder.filePath(QStringLiteral("nclx-p3.heic"));
    m_nclxBt2020 = m_folder.filePath(QStringLiteral("nclx-bt2020.heic"));
    m_nclxP3Deep = m_folder.filePath(QStringLiteral("nclx-p3-10bit.heic"));
    m_pq = m_folder.filePath(QStringLiteral("pq-10bit.heic"));
    m_nclxP3Chroma444 = m_folder.filePath(QStringLiteral("nclx-p3-444.heic"));
    m_nclxP3OneLargeTile = m_folder.filePath(QStringLiteral("nclx-p3-large.heic"));
    // Odd sides: the last column and row share chroma samples with no neighbour.
    QVERIFY(WriteRgbFixture(Local(m_nclxP3), 99, 61, 8, ColourfulPicture(99, 61, 8), 12, 13, 6));
    QVERIFY(WriteRgbFixture(Local(m_nclxBt2020), 96, 64, 8, ColourfulPicture(96, 64, 8), 9, 13, 6));
    QVERIFY(WriteRgbFixture(Local(m_nclxP3Deep), 96, 64, 10, ColourfulPicture(96, 64, 10), 12, 13, 6));
    QVERIFY(WriteRgbFixture(Local(m_pq), 96, 64, 10, ColourfulPicture(96, 64, 10), 9, 16, 9));
    // A chroma sample for every pixel, handed to the encoder as such.
    QVERIFY(WriteRgbFixture(Local(m_nclxP3Chroma444), 99, 61, 8, ColourfulPicture(99, 61, 8), 12, 13, 6, "444"));
    // One image large enough for the library's own decoder, whose one tile is transformed
    // on both cores as it is decoded.
    QVERIFY(WriteRgbFixture(Local(m_nclxP3OneLargeTile), 2050, 1001, 8, ColourfulPicture(2050, 1001, 8), 12, 13, 6));
    // This fixture carries the ICC profile from RaisedBlackProfile instead of an nclx description,
    // so its reference profile is read back through PhotoProfile.
    m_raisedBlack = m_folder.filePath(QStringLiteral("raised-black.heic"));
    const std::vector<uint8_t> raisedBlack = RaisedBlackProfile();
    QVERIFY(!raisedBlack.empty());
    QVERIFY(WriteProfiledFixture(Local(m_raisedBlack), 99, 61, ColourfulPicture(99, 61, 8), raisedBlack));
}

void TestCorvexSrgb::cleanupTestCase()
{
    corvexlib_uninit(m_handle);
}

// Rows of Sharma, Wu and Dalal's CIEDE2000 test data (2005), with their published differences.
void TestCorvexSrgb::deltaE00MatchesPublishedPairs_data()
{
    QTest::addColumn<Lab>("first");
    QTest::addColumn<Lab>("second");
    QTest::addColumn<double>("expected");
    QTest::newRow("pair 1") << Lab{50.0, 2.6772, -79.7751} << Lab{50.0, 0.0, -82.7485} << 2.0425;
    QTest::newRow("pair 2") << Lab{50.0, 3.1571, -77.2803} << Lab{50.0, 0.0, -82.7485} << 2.8615;
    QTest::newRow("pair 3") << Lab{50.0, 2.8361, -74.0200} << Lab{50.0, 0.0, -82.7485} << 3.4412;
    QTest::newRow("pair 7") << Lab{50.0, 0.0, 0.0} << Lab{50.0, -1.0, 2.0} << 2.3669;
    QTest::newRow("pair 13, hues across 180 degrees")
        << Lab{50.0, 2.4900, -0.0010} << Lab{50.0, -2.4900, 0.0009} << 7.1792;
    QTest::newRow("pair 15, mean hue the other way")
        << Lab{50.0, 2.4900, -0.0010} << Lab{50.0, -2.4900, 0.0011} << 7.2195;
    QTest::newRow("pair 24") << Lab{50.0, 2.5, 0.0} << Lab{56.0, -27.0, -3.0} << 31.9030;
    QTest::newRow("pair 25") << Lab{50.0, 2.5, 0.0} << Lab{58.0, 24.0, 15.0} << 19.4535;
    QTest::newRow("pair 35") << Lab{22.7233, 20.0904, -46.6940} << Lab{23.0331, 14.9730, -42.5619} << 2.0373;
    QTest::newRow("pair 36") << Lab{36.4612, 47.8580, 18.3852} << Lab{36.2715, 50.5065, 21.2231} << 1.4146;
}

void TestCorvexSrgb::deltaE00MatchesPublishedPairs()
{
    QFETCH(Lab, first);
    QFETCH(Lab, second);
    QFETCH(double, expected);
    // The tolerance is half a unit in the fourth decimal, the precision of the expected values.
    QVERIFY2(std::abs(DeltaE00(first, second) - expected) < 0.00005,
             qPrintable(QStringLiteral("%1 against %2").arg(DeltaE00(first, second), 0, 'f', 5).arg(expected)));
    // CIEDE2000 must give the same result either way round, so each pair is also checked reversed.
    QVERIFY(std::abs(DeltaE00(second, first) - expected) < 0.00005);
}

void TestCorvexSrgb::coloursMatchAnIndependentTransform_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("nclxPrimaries"); // 0: the photo's ICC profile
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("alpha");
    // Whether the photo's colours, as they are, are visibly off the reference: this iPhone
    // photo is mostly grey, and its JPEG's own error (about 0.6) outweighs what the
    // transform moves there; its PNG shows the move.
    QTest::addColumn<bool>("visiblyOff");
    // Both photos carry their own ICC profiles, which are read for the reference.
    const QString iphoneGrid = kTestPhotos + QStringLiteral("pillow_heif/arrow.heic");
    const QString samsung = kTestPhotos + QStringLiteral("pillow_heif/aux_YCbCr.heic");
    QTest::newRow("Display P3 iPhone grid, JPEG") << iphoneGrid << 0 << CORVEX_FORMAT_JPEG << false << false << false;
    QTest::newRow("Display P3 iPhone grid, PNG") << iphoneGrid << 0 << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("DCI-P3 Samsung, JPEG") << samsung << 0 << CORVEX_FORMAT_JPEG << false << false << true;
    QTest::newRow("DCI-P3 Samsung, PNG") << samsung << 0 << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("Adobe RGB, JPEG") << kTestPhotos + QStringLiteral("pillow_heif/pug_1_0.heic") << 0
                                     << CORVEX_FORMAT_JPEG << false << false << true;
    QTest::newRow("DCI white and gamma, PNG") << kTestPhotos + QStringLiteral("pillow_heif/rgb8_150_128_2_1.heic") << 0
                                              << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("10-bit with alpha, 16-bit PNG")
        << kTestPhotos + QStringLiteral("pillow_heif/rgba10bit.heif") << 0 << CORVEX_FORMAT_PNG << true << true << true;
    QTest::newRow("raised black (lcms2's own path), JPEG")
        << QStringLiteral("raised black") << 0 << CORVEX_FORMAT_JPEG << false << false << true;
    QTest::newRow("raised black (lcms2's own path), PNG")
        << QStringLiteral("raised black") << 0 << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("nclx P3 only, JPEG") << QString() << 12 << CORVEX_FORMAT_JPEG << false << false << true;
    QTest::newRow("nclx P3 only, PNG") << QString() << 12 << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("nclx BT.2020 only, PNG") << QString() << 9 << CORVEX_FORMAT_PNG << false << false << true;
    QTest::newRow("nclx P3 4:4:4, JPEG") << QStringLiteral("4:4:4") << 12 << CORVEX_FORMAT_JPEG << false << false
                                         << true;
    QTest::newRow("nclx P3 one large image, JPEG")
        << QStringLiteral("one large") << 12 << CORVEX_FORMAT_JPEG << false << false << true;
    QTest::newRow("nclx P3 10-bit, JPEG") << QString() << 12 << CORVEX_FORMAT_JPEG << true << false << true;
    QTest::newRow("nclx P3 10-bit, 16-bit PNG") << QString() << 12 << CORVEX_FORMAT_PNG << true << false << true;
}

void TestCorvexSrgb::coloursMatchAnIndependentTransform()
{
    QFETCH(QString, photo);
    QFETCH(int, nclxPrimaries);
    QFETCH(int, format);
    QFETCH(bool, deep);
    QFETCH(bool, alpha);
    QFETCH(bool, visiblyOff);
    // Rows name generated fixtures by sentinel strings, turned here into the paths written by
    // initTestCase.
    if (photo == QLatin1String("raised black"))
        photo = m_raisedBlack;
    // For example, "nclx BT.2020 only" has no sentinel and primaries 9, so it takes m_nclxBt2020.
    // "nclx P3 10-bit" has primaries 12 and deep set, so it takes m_nclxP3Deep.
    if (nclxPrimaries != 0)
        photo = photo == QLatin1String("4:4:4")       ? m_nclxP3Chroma444
                : photo == QLatin1String("one large") ? m_nclxP3OneLargeTile
                : nclxPrimaries == 9                  ? m_nclxBt2020
                : deep                                ? m_nclxP3Deep
                                                      : m_nclxP3;
    // nclx rows build the reference profile from their primaries. ICC rows open the photo's own
    // profile, and a photo without one fails here rather than being checked against a wrong
    // reference.
    Profile profile = nclxPrimaries != 0 ? NclxProfile(nclxPrimaries) : nullptr;
    if (nclxPrimaries == 0) {
        const std::vector<uint8_t> icc = PhotoProfile(photo);
        QVERIFY2(!icc.empty(), "the photo carries no profile");
        // A profile lcms2 cannot parse gives null, which the next check catches.
        profile.reset(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
    }
    QVERIFY(profile != nullptr);

    const QString extension = format == CORVEX_FORMAT_PNG ? QStringLiteral(".png") : QStringLiteral(".jpg");
    // Fixed names reused by every row; each conversion overwrites the previous row's file.
    const QString srgbOutput = m_folder.filePath(QStringLiteral("srgb") + extension);
    const QString plainOutput = m_folder.filePath(QStringLiteral("plain") + extension);
    // Both outputs come from the same photo, with and without toSrgb. The second measures how far
    // the unconverted colours lie from the reference.
    QCOMPARE(Convert(m_handle, photo, srgbOutput, format, true) & 0xFF, 1);
    QCOMPARE(Convert(m_handle, photo, plainOutput, format, false) & 0xFF, 1);

    // The PNG of a photo of more than 8 bits keeps 16 bits; the reference keeps them too.
    const Sampled reference = IndependentSrgb(photo, profile.get(), deep && format == CORVEX_FORMAT_PNG, alpha);
    const Sampled converted = OutputColours(srgbOutput, format);
    const Sampled plain = OutputColours(plainOutput, format);
    QVERIFY2(reference.problem.isEmpty(), qPrintable(reference.problem));
    QVERIFY2(converted.problem.isEmpty(), qPrintable(converted.problem));
    QVERIFY2(plain.problem.isEmpty(), qPrintable(plain.problem));
    // MeanDeltaE00 pairs samples by position, so both pictures must have the same size and
    // therefore the same grid.
    QCOMPARE(converted.width, reference.width);
    QCOMPARE(converted.height, reference.height);

    const double meanDifference = MeanDeltaE00(converted, reference);
    const double untransformed = MeanDeltaE00(plain, reference);
    qInfo("mean deltaE00 against the reference: %.3f in sRGB, %.3f as in the photo", meanDifference, untransformed);
    // The pass mark is a mean difference below 1.0 against the reference.
    QVERIFY2(meanDifference < 1.0, qPrintable(QString::number(meanDifference)));
    // The colours moved towards the reference: the check sees what the option does.
    if (visiblyOff)
        QVERIFY(meanDifference < untransformed);
}

void TestCorvexSrgb::photosAlreadySrgbAreUntouched_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("format");
    const QString rainbow = kTestPhotos + QStringLiteral("libheif/rainbow-451x461.heic");
    const QString withAlpha = kTestPhotos + QStringLiteral("libheif/with-alpha-512x512.heic");
    const QString noProfile = kTestPhotos + QStringLiteral("pillow_heif/RGB_8__29x100.heif");
    const QString nclxSrgb = kTestPhotos + QStringLiteral("crabbyavif/blue.heic");
    const QString camera = kTestPhotos + QStringLiteral("exifr/heic-empty.heic");
    QTest::newRow("sRGB profile (GIMP's), JPEG") << rainbow << CORVEX_FORMAT_JPEG;
    QTest::newRow("sRGB profile (GIMP's), PNG") << rainbow << CORVEX_FORMAT_PNG;
    QTest::newRow("sRGB profile (GIMP's), WebP") << rainbow << CORVEX_FORMAT_WEBP;
    QTest::newRow("sRGB profile with alpha, PNG") << withAlpha << CORVEX_FORMAT_PNG;
    QTest::newRow("sRGB profile with alpha, AVIF") << withAlpha << CORVEX_FORMAT_AVIF;
    QTest::newRow("sRGB IEC61966-2.1, 12 MP JPEG") << camera << CORVEX_FORMAT_JPEG;
    QTest::newRow("no profile, JPEG") << noProfile << CORVEX_FORMAT_JPEG;
    QTest::newRow("no profile, PNG") << noProfile << CORVEX_FORMAT_PNG;
    QTest::newRow("nclx sRGB, JPEG") << nclxSrgb << CORVEX_FORMAT_JPEG;
    QTest::newRow("nclx sRGB, PNG") << nclxSrgb << CORVEX_FORMAT_PNG;
}

void TestCorvexSrgb::photosAlreadySrgbAreUntouched()
{
    QFETCH(QString, photo);
    QFETCH(int, format);
    // Names without an extension: the format is passed to the library explicitly.
    const QString asked = m_folder.filePath(QStringLiteral("asked"));
    const QString plain = m_folder.filePath(QStringLiteral("plain"));
    // Both runs use quality 90, so the two requests differ only in toSrgb.
    QCOMPARE(Convert(m_handle, photo, asked, format, true, 90) & 0xFF, 1);
    QCOMPARE(Convert(m_handle, photo, plain, format, false, 90) & 0xFF, 1);
    const QByteArray askedBytes = ReadAll(asked);
    QVERIFY(!askedBytes.isEmpty());
    // Byte-for-byte equality shows that toSrgb changes nothing for these photos, neither pixels
    // nor metadata.
    QVERIFY(askedBytes == ReadAll(plain));
}

void TestCorvexSrgb::outputCarriesTheSrgbProfile_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("photoProfile"); // the description without the option
    const QString iphone = kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic");
    QTest::newRow("Display P3, JPEG") << iphone << CORVEX_FORMAT_JPEG << QStringLiteral("Display P3");
    QTest::newRow("Display P3, PNG") << iphone << CORVEX_FORMAT_PNG << QStringLiteral("Display P3");
    QTest::newRow("Display P3, WebP") << iphone << CORVEX_FORMAT_WEBP << QStringLiteral("Display P3");
    QTest::newRow("Display P3, AVIF") << iphone << CORVEX_FORMAT_AVIF << QStringLiteral("Display P3");
    QTest::newRow("10-bit with alpha, PNG") << kTestPhotos + QStringLiteral("pillow_heif/rgba10bit.heif")
                                            << CORVEX_FORMAT_PNG << QStringLiteral("Krita SMPTE 240 M SMPTE 240 trc");
    QTest::newRow("10-bit with alpha, WebP (RGBA rows)")
        << kTestPhotos + QStringLiteral("pillow_heif/rgba10bit.heif") << CORVEX_FORMAT_WEBP
        << QStringLiteral("Krita SMPTE 240 M SMPTE 240 trc");
    QTest::newRow("PQ, tone-mapped JPEG") << QString() << CORVEX_FORMAT_JPEG << QString();
}

void TestCorvexSrgb::outputCarriesTheSrgbProfile()
{
    QFETCH(QString, photo);
    QFETCH(int, format);
    QFETCH(QString, photoProfile);
    // An empty photo in the data selects the PQ fixture, which only exists once initTestCase has
    // run.
    if (photo.isEmpty())
        photo = m_pq;
    const QString asked = m_folder.filePath(QStringLiteral("asked"));
    const QString plain = m_folder.filePath(QStringLiteral("plain"));
    QCOMPARE(Convert(m_handle, photo, asked, format, true, 90) & 0xFF, 1);
    QCOMPARE(Convert(m_handle, photo, plain, format, false, 90) & 0xFF, 1);
    // ExifTool's group-qualified name for the ICC profile's description.
    const QString key = QStringLiteral("ICC_Profile:ProfileDescription");
    const QString askedProfile = ExifTool(asked).value(key).toString();
    const QString plainProfile = ExifTool(plain).value(key).toString();
    // With toSrgb the output must carry the library's built-in sRGB profile, whatever the photo
    // had.
    QCOMPARE(askedProfile, QStringLiteral("sRGB built-in"));
    // The PQ row has no expected description, so it only checks that the plain output has some
    // profile other than the sRGB one.
    if (!photoProfile.isEmpty())
        QCOMPARE(plainProfile, photoProfile);
    else
        QVERIFY(!plainProfile.isEmpty() && plainProfile != askedProfile);
}

QTEST_GUILESS_MAIN(TestCorvexSrgb)
#include "tst_corvex_srgb.moc"
