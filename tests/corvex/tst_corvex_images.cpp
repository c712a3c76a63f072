// Every top-level image of a file and the depth map, through the library's C API, held to
// libheif's own decode of the same image: files of several images from the shared test
// photos and one made here with images of different sizes and turns.
#include "HeicFixture.h"
#include "LibraryConvert.h"
#include "PngReadBack.h"
#include "corvex/api/corvex.h"
#include "tests/support/TestPhotos.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

#include <memory>

namespace {

// Deleter that lets a std::unique_ptr own a libheif context, so every return path of the helpers
// and tests frees it.
struct HeifFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
};
using Context = std::unique_ptr<heif_context, HeifFree>;

// Reads the whole file into a fresh context and gives null on any read error, so callers must
// QVERIFY the result; the context already allocated is freed on that path by the Context's
// deleter.
Context OpenContext(const QString &path)
{
    Context context(heif_context_alloc());
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return nullptr;
    return context;
}

std::vector<heif_item_id> TopLevelIds(heif_context *context)
{
    // Sized first by the count libheif reports, then filled in place by the list call below.
    std::vector<heif_item_id> ids(static_cast<size_t>(heif_context_get_number_of_top_level_images(context)));
    // The list call returns how many IDs it wrote, and resizing to that keeps unwritten zero IDs
    // out of the vector.
    ids.resize(size_t(heif_context_get_list_of_top_level_image_IDs(context, ids.data(), int(ids.size()))));
    return ids;
}

// The plane as the EXIF orientation shows it (1 as it is, 6 a quarter clockwise).
HeifPlane Turned(const HeifPlane &plane, int orientation)
{
    // Only orientation 1 comes back untouched; any other value takes the single quarter turn
    // below, so callers pass just 1 or 6.
    if (orientation == 1)
        return plane;
    HeifPlane turned = plane;
    // The sides swap: a 4 wide by 2 high plane becomes 2 wide by 4 high.
    turned.width = plane.height;
    turned.height = plane.width;
    turned.samples.clear();
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x) {
            // Output pixel (x, y) reads source column y and source row height-1-x, which is a
            // clockwise quarter turn. In the 4 by 2 example, output (0,0) reads source (0,1), so
            // the source's bottom-left corner lands at the top-left.
            const int sx = y;
            const int sy = plane.height - 1 - x;
            // Channels are copied in order, so samples stay interleaved per pixel at index (row *
            // width + column) * channels + channel, as in the source.
            for (int c = 0; c < plane.channels; ++c)
                turned.samples.push_back(plane.samples[(size_t(sy) * plane.width + sx) * plane.channels + c]);
        }
    return turned;
}

// Wraps ConvertAdjusted and sets only the image index, the depth flag and the longest side on the
// request. The defaults leave depth off and maxSide at 0, and the tests pass index 0 for the
// request that names no image.
int32_t Convert(uint32_t handle, const QString &photo, const QString &output, int32_t format, int imageIndex,
                bool depth = false, int maxSide = 0)
{
    return ConvertAdjusted(handle, photo, output, format, [&](corvex_request &request) {
        request.imageIndex = imageIndex;
        request.depth = depth ? 1 : 0;
        request.maxSide = maxSide;
    });
}

// A file that cannot be opened reads as an empty array; primaryByIndexIsToday checks that both
// conversions succeeded before it compares.
QByteArray Bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The slots share one library handle and the three-image file, both set up once in initTestCase;
// every output goes into m_dir, and file names are reused from row to row.
class TestCorvexImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skips the whole test case when the shared photos are absent, before the handle is made.
        REQUIRE_TEST_PHOTOS();
        m_handle = corvexlib_init(CORVEX_INIT_CODE);
        // A zero handle means init failed, and every slot below passes m_handle to the library.
        QVERIFY(m_handle != 0);
        QVERIFY(m_dir.isValid());
        // Three images of different sizes and turns, the primary in the middle.
        std::vector<FixtureImage> images(3);
        // Each image gets a size, four colours and a final turn value. The expected sizes later in
        // the file show the effect: 1 keeps 64 x 48, while 6 and 5 swap the sides to 32 x 48 and
        // 16 x 32.
        images[0] = {64, 48, {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}}, 1};
        images[1] = {48, 32, {{40, 40, 40}, {240, 240, 240}, {240, 40, 240}, {40, 240, 240}}, 6};
        images[2] = {32, 16, {{250, 120, 0}, {0, 120, 250}, {120, 250, 0}, {120, 0, 250}}, 5};
        m_fixture = m_dir.filePath(QStringLiteral("three.heic"));
        // The last argument is the zero-based primary, so the file's primary is its second image,
        // which the library lists as primary 2.
        QVERIFY(WriteMultiImageFixture(QFile::encodeName(m_fixture).toStdString(), images, 1));
    }

    void cleanupTestCase() { corvexlib_uninit(m_handle); }

    // count is the number of top-level images, primary is the primary's one-based position among
    // them, and depth says whether a depth map is listed. An empty photo stands for the file
    // initTestCase made.
    void listsTopLevelImages_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("primary");
        QTest::addColumn<bool>("depth");
        const QString p = kTestPhotos;
        QTest::newRow("made here, primary second") << QString() << 3 << 2 << false;
        QTest::newRow("collection of three, primary second") << p + "pillow_heif/zPug_3.heic" << 3 << 2 << false;
        QTest::newRow("three with thumbnails") << p + "pillow_heif/alpha_3_2.heic" << 3 << 1 << false;
        QTest::newRow("pair of grids") << p + "pillow_heif/pug_2_1.heic" << 2 << 1 << false;
        QTest::newRow("pair with alpha") << p + "pillow_heif/rgb8_128_128_2_1.heic" << 2 << 1 << false;
        QTest::newRow("libheif's example") << p + "libheif/example.heic" << 2 << 1 << false;
        QTest::newRow("sequence with a track") << p + "heic2any/14.heic" << 4 << 1 << false;
        QTest::newRow("stereo pair") << p + "pillow_heif/spatial_photo.heic" << 2 << 1 << false;
        QTest::newRow("one image with depth, turned") << p + "libvips/Example1.heic" << 1 << 1 << true;
        QTest::newRow("one image with depth") << p + "pillow_heif/pug.heic" << 1 << 1 << true;
    }

    void listsTopLevelImages()
    {
        QFETCH(QString, photo);
        QFETCH(int, count);
        QFETCH(int, primary);
        QFETCH(bool, depth);
        if (photo.isEmpty())
            photo = m_fixture;
        // libheif's own count and primary, as well as the figures the test photos' list gives.
        const Context context = OpenContext(photo);
        QVERIFY(context);
        const std::vector<heif_item_id> ids = TopLevelIds(context.get());
        heif_item_id primaryId = 0;
        QVERIFY(heif_context_get_primary_image_ID(context.get(), &primaryId).code == heif_error_Ok);
        QCOMPARE(int(ids.size()), count);
        // The primary's place in libheif's list plus one gives the one-based position; for IDs {a,
        // b, c} with primary b this is 1 + 1 = 2.
        QCOMPARE(int(std::find(ids.begin(), ids.end(), primaryId) - ids.begin()) + 1, primary);

        // Filled with -1 so that fields the call leaves untouched fail the comparisons below.
        corvex_image_list list{-1, -1, -1};
        // A nonzero low byte of the result means success, the same reading used for every call
        // result in these tests.
        QVERIFY((corvexlib_listImages(m_handle, QFile::encodeName(photo).constData(), &list) & 0xFF) != 0);
        QCOMPARE(list.count, count);
        QCOMPARE(list.primary, primary);
        QCOMPARE(list.depth != 0, depth);
    }

    void listOfUnreadableFile()
    {
        // Prefilled with 5 so that the count of 0 below shows the failing call reset the list.
        corvex_image_list list{5, 5, 5};
        const QByteArray missing = QFile::encodeName(m_dir.filePath(QStringLiteral("none.heic")));
        const int32_t result = corvexlib_listImages(m_handle, missing.constData(), &list);
        QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_INPUT_UNREADABLE);
        QCOMPARE(list.count, 0);
        // The same missing file with a null list gives the argument failure rather than the
        // unreadable one.
        QCOMPARE(CORVEX_FAILURE_OF(corvexlib_listImages(m_handle, missing.constData(), nullptr)), CORVEX_FAIL_ARGUMENT);
    }

    // Each image as a lossless PNG is libheif's decode of that very image, turned by its own
    // irot and imir: the right image for the index, in the file's order.
    void everyImageIsItsOwn_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        const QString p = kTestPhotos;
        // The made file's images: 64 x 48 as it is, 48 x 32 turned a quarter, 32 x 16 transposed.
        QTest::newRow("made 1") << QString() << 1 << 64 << 48;
        QTest::newRow("made 2 (primary, turned)") << QString() << 2 << 32 << 48;
        QTest::newRow("made 3 (mirrored and turned)") << QString() << 3 << 16 << 32;
        QTest::newRow("zPug_3 #1") << p + "pillow_heif/zPug_3.heic" << 1 << 64 << 64;
        QTest::newRow("zPug_3 #2 (primary)") << p + "pillow_heif/zPug_3.heic" << 2 << 64 << 64;
        QTest::newRow("zPug_3 #3") << p + "pillow_heif/zPug_3.heic" << 3 << 96 << 64;
        // All three images of alpha_3_2 are expected at 1440 x 960.
        for (int index = 1; index <= 3; ++index)
            QTest::addRow("alpha_3_2 #%d", index) << p + "pillow_heif/alpha_3_2.heic" << index << 1440 << 960;
        // Rows with width 0 skip the size check and are held only to libheif's decode.
        QTest::newRow("pug_2_0 #2") << p + "pillow_heif/pug_2_0.heic" << 2 << 0 << 0;
        QTest::newRow("rgb8_128_128_2_1 #2") << p + "pillow_heif/rgb8_128_128_2_1.heic" << 2 << 0 << 0;
        QTest::newRow("rgb8_210_128_2_2 #2") << p + "pillow_heif/rgb8_210_128_2_2.heic" << 2 << 0 << 0;
        QTest::newRow("example #2") << p + "libheif/example.heic" << 2 << 0 << 0;
        for (int index = 1; index <= 4; ++index)
            QTest::addRow("14 #%d", index) << p + "heic2any/14.heic" << index << 1280 << 720;
        QTest::newRow("spatial #2") << p + "pillow_heif/spatial_photo.heic" << 2 << 2560 << 2560;
    }

    void everyImageIsItsOwn()
    {
        QFETCH(QString, photo);
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(int, height);
        if (photo.isEmpty())
            photo = m_fixture;
        const QString output = m_dir.filePath(QStringLiteral("image.png"));
        // The index is one-based, counting in the file's order of top-level images.
        QVERIFY((Convert(m_handle, photo, output, CORVEX_FORMAT_PNG, index) & 0xFF) != 0);
        const DecodedPng png = ReadPng(QFile::encodeName(output).toStdString());
        QVERIFY(png.ok);
        // Grey with alpha is not expected; a one-channel PNG makes the reference below decode as
        // grey as well.
        QVERIFY(png.channels != 2);
        const HeifPlane reference =
            DecodeTopLevelImage(QFile::encodeName(photo).toStdString(), index, png.channels == 1);
        QVERIFY(!reference.samples.empty());
        if (width > 0) {
            QCOMPARE(png.width, width);
            QCOMPARE(png.height, height);
        }
        QCOMPARE(png.width, reference.width);
        QCOMPARE(png.height, reference.height);
        QCOMPARE(png.channels, reference.channels);
        // Exact equality of every sample, since PNG is lossless.
        QVERIFY(png.samples == reference.samples);
    }

    // The JPEG of another image than the primary is of that image's size and turn.
    void jpegOfEachImage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("first") << 1 << 64 << 48;
        QTest::newRow("primary") << 2 << 32 << 48;
        QTest::newRow("third") << 3 << 16 << 32;
    }

    void jpegOfEachImage()
    {
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(int, height);
        const QString output = m_dir.filePath(QStringLiteral("image.jpg"));
        // The output is JPEG, which is lossy, so colours are checked below within a tolerance
        // rather than exactly.
        QVERIFY((Convert(m_handle, m_fixture, output, CORVEX_FORMAT_JPEG, index) & 0xFF) != 0);
        QImage picture(output);
        QCOMPARE(picture.size(), QSize(width, height));
        // The top left quarter of the upright picture holds the colour libheif puts there.
        const HeifPlane reference = DecodeTopLevelImage(QFile::encodeName(m_fixture).toStdString(), index, false);
        const QRgb pixel = picture.pixel(2, 2);
        // Sample (2*width+2)*3 is pixel (2,2) of the three-channel reference; for index 1 with
        // width 64 that is (128+2)*3 = 390. A difference of under 12 is allowed for the JPEG loss.
        QVERIFY(qAbs(qRed(pixel) - int(reference.samples[size_t(2 * width + 2) * 3])) < 12);
        QVERIFY(qAbs(qGreen(pixel) - int(reference.samples[size_t(2 * width + 2) * 3 + 1])) < 12);
        QVERIFY(qAbs(qBlue(pixel) - int(reference.samples[size_t(2 * width + 2) * 3 + 2])) < 12);
    }

    // Asking for the primary by its index gives today's output, byte for byte.
    void primaryByIndexIsToday_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("format");
        QTest::newRow("single image, JPEG") << kTestPhotos + "pillow_heif/pug.heic" << 1 << CORVEX_FORMAT_JPEG;
        QTest::newRow("made, primary, JPEG") << QString() << 2 << CORVEX_FORMAT_JPEG;
        QTest::newRow("made, primary, PNG") << QString() << 2 << CORVEX_FORMAT_PNG;
        QTest::newRow("zPug_3, primary, WebP") << kTestPhotos + "pillow_heif/zPug_3.heic" << 2 << CORVEX_FORMAT_WEBP;
    }

    void primaryByIndexIsToday()
    {
        QFETCH(QString, photo);
        QFETCH(int, index);
        QFETCH(int, format);
        if (photo.isEmpty())
            photo = m_fixture;
        const QString today = m_dir.filePath(QStringLiteral("today"));
        const QString byIndex = m_dir.filePath(QStringLiteral("byindex"));
        // Index 0 gives the output of a request that names no image, to be compared byte for byte
        // with naming the primary.
        QVERIFY((Convert(m_handle, photo, today, format, 0) & 0xFF) != 0);
        QVERIFY((Convert(m_handle, photo, byIndex, format, index) & 0xFF) != 0);
        QVERIFY(Bytes(today) == Bytes(byIndex));
    }

    void indexBeyondTheLast_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("index");
        // The made file has three images and pug.heic has one, so each index is one past the last
        // image.
        QTest::newRow("made") << QString() << 4;
        QTest::newRow("single image") << kTestPhotos + "pillow_heif/pug.heic" << 2;
    }

    void indexBeyondTheLast()
    {
        QFETCH(QString, photo);
        QFETCH(int, index);
        if (photo.isEmpty())
            photo = m_fixture;
        const QString output = m_dir.filePath(QStringLiteral("beyond.jpg"));
        const int32_t result = Convert(m_handle, photo, output, CORVEX_FORMAT_JPEG, index);
        QCOMPARE(CORVEX_FAILURE_OF(result), CORVEX_FAIL_NOT_DECODED);
        // A refused index leaves no output file behind.
        QVERIFY(!QFile::exists(output));
    }

    // The depth map: grey, 8 or 16 bits as the map has, turned with its photo (Example1 is
    // turned a quarter clockwise by its EXIF Orientation 6).
    void depthMap_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("orientation");
        QTest::newRow("iPhone 7 Plus, turned") << kTestPhotos + "libvips/Example1.heic" << 6;
        QTest::newRow("iPhone 13 Pro") << kTestPhotos + "pillow_heif/pug.heic" << 1;
    }

    void depthMap()
    {
        QFETCH(QString, photo);
        QFETCH(int, orientation);
        const QString output = m_dir.filePath(QStringLiteral("depth.png"));
        // Index 0 with the depth flag set asks for the depth map of the primary photo.
        QVERIFY((Convert(m_handle, photo, output, CORVEX_FORMAT_PNG, 0, true) & 0xFF) != 0);
        const DecodedPng png = ReadPng(QFile::encodeName(output).toStdString());
        QVERIFY(png.ok);
        // libheif's depth map is turned here by the row's orientation, so it can be compared with
        // the library's output.
        const HeifPlane depth = Turned(DecodeDepthImage(QFile::encodeName(photo).toStdString()), orientation);
        QVERIFY(!depth.samples.empty());
        QCOMPARE(png.channels, 1);
        // A map of more than 8 bits is expected as a 16-bit PNG, and any other as an 8-bit one.
        QCOMPARE(png.bitDepth, depth.bits > 8 ? 16 : 8);
        QCOMPARE(png.width, depth.width);
        QCOMPARE(png.height, depth.height);
        std::vector<uint16_t> expected = depth.samples;
        // Maps of 9 to 15 bits are widened to the full 16-bit range with rounding. For 10 bits the
        // maximum is 1023, so 512 becomes (512*65535 + 511)/1023 = 32800 and 1023 becomes 65535;
        // the product stays below 2^32.
        if (depth.bits > 8 && depth.bits < 16) {
            const uint32_t maxValue = (1u << depth.bits) - 1;
            for (uint16_t &sample : expected)
                sample = uint16_t((sample * 65535u + maxValue / 2) / maxValue);
        }
        QVERIFY(png.samples == expected);
    }

    void depthMapScaledToLongestSide()
    {
        const QString output = m_dir.filePath(QStringLiteral("depth-small.png"));
        const QString photo = kTestPhotos + "libvips/Example1.heic";
        QVERIFY((Convert(m_handle, photo, output, CORVEX_FORMAT_PNG, 0, true, 100) & 0xFF) != 0);
        const DecodedPng png = ReadPng(QFile::encodeName(output).toStdString());
        const HeifPlane depth = Turned(DecodeDepthImage(QFile::encodeName(photo).toStdString()), 6);
        QVERIFY(png.ok);
        // The longer side is scaled to exactly 100, and a portrait map stays portrait after its
        // turn.
        QCOMPARE(std::max(png.width, png.height), 100);
        QCOMPARE(png.width < png.height, depth.width < depth.height);
    }

    void depthMapRefused_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("format");
        QTest::addColumn<uint>("failure");
        // A photo with no depth map cannot be decoded, and a depth map asked for as JPEG is
        // refused as a bad argument.
        QTest::newRow("no depth map") << kTestPhotos + "pillow_heif/zPug_3.heic" << CORVEX_FORMAT_PNG
                                      << CORVEX_FAIL_NOT_DECODED;
        QTest::newRow("as a JPEG") << kTestPhotos + "pillow_heif/pug.heic" << CORVEX_FORMAT_JPEG
                                   << CORVEX_FAIL_ARGUMENT;
    }

    void depthMapRefused()
    {
        QFETCH(QString, photo);
        QFETCH(int, format);
        QFETCH(uint, failure);
        const QString output = m_dir.filePath(QStringLiteral("nodepth"));
        QCOMPARE(CORVEX_FAILURE_OF(Convert(m_handle, photo, output, format, 0, true)), failure);
        // Neither refusal leaves an output file.
        QVERIFY(!QFile::exists(output));
    }

private:
    // Stays 0 until initTestCase succeeds; cleanupTestCase hands it back.
    uint32_t m_handle = 0;
    // Removed together with every output when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_fixture;
};

// Runs the slots with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestCorvexImages)
#include "tst_corvex_images.moc"
