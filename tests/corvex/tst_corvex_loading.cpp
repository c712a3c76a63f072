#include "corvex/api/corvex.h"
#include "tests/corvex/X265ScalingList.h"

#include "tests/support/HdrCopy.h"
#include "tests/support/TestPhotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The child: converts one photo in a fresh process (this test links neither libheif nor
// libavcodec) and says which of them it loaded.
int ConvertAndListLibraries(const char *input, const char *output)
{
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    const bool converted = handle != 0 && (corvexlib_decodeHeic(handle, input, output, 90) & 0xff) != 0;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray mapped = maps.readAll();
    std::printf("%s libheif=%d libavcodec=%d\n", converted ? "converted" : "failed",
                int(mapped.contains("/libheif.so")), int(mapped.contains("/libavcodec.so")));
    corvexlib_uninit(handle);
    return 0;
}

// The same, saying whether libheif and dav1d were loaded.
int ConvertAndListDecoders(const char *input, const char *output)
{
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    const bool converted = handle != 0 && (corvexlib_decodeHeic(handle, input, output, 90) & 0xff) != 0;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray mapped = maps.readAll();
    std::printf("%s libheif=%d libdav1d=%d\n", converted ? "converted" : "failed", int(mapped.contains("/libheif.so")),
                int(mapped.contains("/libdav1d.so")));
    corvexlib_uninit(handle);
    return 0;
}

// The same for a picture scaled to a longest side, a PNG to look at or a JPEG to keep,
// saying whether swscale was loaded.
int ScaleAndListScaler(const char *input, const char *output, const char *maxSide, bool preview)
{
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    corvex_request request;
    corvexlib_requestDefaults(&request);
    request.inputPath = input;
    request.outputPath = output;
    request.format = preview ? CORVEX_FORMAT_PNG : CORVEX_FORMAT_JPEG;
    request.preview = preview ? 1 : 0;
    request.maxSide = std::atoi(maxSide);
    const bool converted = handle != 0 && (corvexlib_convert(handle, &request) & 0xff) != 0;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 2;
    std::printf("%s libswscale=%d\n", converted ? "converted" : "failed",
                int(maps.readAll().contains("/libswscale.so")));
    corvexlib_uninit(handle);
    return 0;
}

// Converts the photo twice in one process and says whether both files are the same: the
// first time while the libavcodec module loads (its first tiles decoded with libde265), the
// second time with the module loaded.
int ConvertTwice(const char *input, const char *first, const char *second)
{
    const uint32_t handle = corvexlib_init(CORVEX_INIT_CODE);
    const bool converted = handle != 0 && (corvexlib_decodeHeic(handle, input, first, 90) & 0xff) != 0
                           && (corvexlib_decodeHeic(handle, input, second, 90) & 0xff) != 0;
    corvexlib_uninit(handle);
    QFile a(QString::fromLocal8Bit(first)), b(QString::fromLocal8Bit(second));
    const bool same = converted && a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() > 0
                      && a.readAll() == b.readAll();
    std::printf("%s\n", !converted ? "failed" : same ? "same" : "different");
    return 0;
}

// A small limited-range photo as video encoders write it, made by libheif's own heif-enc
// (libheif is not linked here): its sequence parameter set carries scaling lists, beyond
// what the colour peek before decoding reads; no colour box. From a Y4M picture of
// gradients, 4:2:0 as it is.
bool WriteVideoSpsPhoto(const QString &folder, const QString &photo)
{
    constexpr int kWidth = 320, kHeight = 240;
    QByteArray y4m = QByteArrayLiteral("YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C420jpeg\nFRAME\n");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            y4m.append(char(x * 255 / (kWidth - 1)));
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                y4m.append(char((plane == 0 ? x + y * 3 : x * 2 + y) % 256));
    QFile picture(folder + "/picture.y4m"), list(folder + "/scaling-list.txt");
    if (!picture.open(QIODevice::WriteOnly) || picture.write(y4m) != y4m.size() || !list.open(QIODevice::WriteOnly)
        || list.write(QByteArray::fromStdString(X265ScalingList())) < 0)
        return false;
    picture.close();
    list.close();
    QProcess encoder;
    encoder.start(QStringLiteral("heif-enc"), {"-p", "x265:range=limited", "-p", "x265:scaling-list=" + list.fileName(),
                                               "-o", photo, picture.fileName()});
    return encoder.waitForFinished(60000) && encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0
           && QFile::exists(photo);
}

// A small AVIF of libheif's AV1 encoder (heif-enc), 4:2:0 from a Y4M picture of gradients;
// with damaged, its coded image's first bytes overwritten.
bool WriteAvifPhoto(const QString &folder, const QString &photo, bool damaged)
{
    constexpr int kWidth = 160, kHeight = 96;
    QByteArray y4m = QByteArrayLiteral("YUV4MPEG2 W160 H96 F25:1 Ip A1:1 C420jpeg\nFRAME\n");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            y4m.append(char(x * 255 / (kWidth - 1)));
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                y4m.append(char((plane == 0 ? x + y * 3 : x * 2 + y) % 256));
    QFile picture(folder + "/picture.y4m");
    if (!picture.open(QIODevice::WriteOnly) || picture.write(y4m) != y4m.size())
        return false;
    picture.close();
    QProcess encoder;
    encoder.start(QStringLiteral("heif-enc"), {"--avif", "-o", photo, picture.fileName()});
    if (!encoder.waitForFinished(60000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0)
        return false;
    QFile file(photo);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype data = bytes.lastIndexOf("mdat") + 4;
    if (data <= 4 || bytes.size() < data + 12)
        return false;
    if (damaged) {
        std::fill(bytes.begin() + data, bytes.begin() + data + 12, char(0xff));
        return file.seek(0) && file.write(bytes) == bytes.size();
    }
    return true;
}

} // namespace

class TestLibraryLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }
    void onlyWhatThePhotoNeeds_data();
    void onlyWhatThePhotoNeeds();
    void dav1dOnlyForAvifPhotos_data();
    void dav1dOnlyForAvifPhotos();
    void firstLargePhotoIsLikeTheNext_data();
    void firstLargePhotoIsLikeTheNext();
    void scalerOnlyForPicturesToKeep_data();
    void scalerOnlyForPicturesToKeep();
};

void TestLibraryLoading::onlyWhatThePhotoNeeds_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("libheifBroken"); // an unloadable libheif.so.1 comes first in the search path
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("64x64") << "libheif/colors-no-alpha.heic" << false << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("small-single-image") << "oiio/IMG_7702_small.heic" << false
                                        << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("small-grid") << "pillow_heif/rgb8_210_128_2_2.heic" << false
                                << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("limited-range") << "libheif/example.heic" << false << QByteArray("converted libheif=0 libavcodec=0");
    // Limited range, no colour box, and a sequence parameter set the colour peek does not
    // read: the decoded picture's own description is taken, so it is decoded once, without
    // libheif. A fixture of libheif's encoder with x265's scaling lists, and a real photo.
    QTest::newRow("limited-range-sps-with-scaling-lists")
        << "@video-sps" << false << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("limited-range-sps-not-peeked-real-photo")
        << "heic2any/14.heic" << false << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("10-bit") << "pillow_heif/10bit.heic" << false << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("10-bit-alpha") << "pillow_heif/rgba10bit.heif" << false
                                  << QByteArray("converted libheif=1 libavcodec=0");
    QTest::newRow("12-mp") << "exifr/heic-iphone.heic" << false << QByteArray("converted libheif=1 libavcodec=1");
    QTest::newRow("not-heif") << "libheif/github_20.heic" << false << QByteArray("failed libheif=1 libavcodec=0");
    // Without a usable libheif, what needs it fails cleanly and the rest still converts.
    QTest::newRow("64x64-libheif-broken")
        << "libheif/colors-no-alpha.heic" << true << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("limited-range-libheif-broken")
        << "libheif/example.heic" << true << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("10-bit-libheif-broken")
        << "pillow_heif/10bit.heic" << true << QByteArray("converted libheif=0 libavcodec=0");
    QTest::newRow("10-bit-alpha-libheif-broken")
        << "pillow_heif/rgba10bit.heif" << true << QByteArray("failed libheif=0 libavcodec=0");
    QTest::newRow("12-mp-libheif-broken")
        << "exifr/heic-iphone.heic" << true << QByteArray("failed libheif=0 libavcodec=0");
    // A 10-bit 4:2:2 camera grid made PQ by its colour box is tone-mapped on the direct path;
    // the libavcodec module needs libheif, so its tiles are decoded with libde265.
    QTest::newRow("hdr-12-mp-grid-libheif-broken")
        << "@hdr-grid" << true << QByteArray("converted libheif=0 libavcodec=0");
}

void TestLibraryLoading::onlyWhatThePhotoNeeds()
{
    QFETCH(QString, photo);
    QFETCH(bool, libheifBroken);
    QFETCH(QByteArray, report);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (libheifBroken) {
        QVERIFY(QDir().mkpath(work.filePath("lib")));
        QFile broken(work.filePath("lib/libheif.so.1"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), work.filePath("lib"));
        child.setProcessEnvironment(environment);
    }
    QString input = kTestPhotos + photo;
    if (photo == QLatin1String("@video-sps")) {
        input = work.filePath("video-sps.heic");
        QVERIFY2(WriteVideoSpsPhoto(work.path(), input), "heif-enc (libheif-examples) could not make the photo");
    } else if (photo == QLatin1String("@hdr-grid")) {
        input = work.filePath("hdr.hif");
        QVERIFY(WriteHdrCopy(kTestPhotos + "pillow_heif/cat.hif", input, 16));
    }
    child.start(QCoreApplication::applicationFilePath(), {"--convert", input, work.filePath("out.jpg")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), report);
    QCOMPARE(QFile::exists(work.filePath("out.jpg")), report.startsWith("converted"));
}

void TestLibraryLoading::dav1dOnlyForAvifPhotos_data()
{
    QTest::addColumn<QString>("photo"); // "@avif" and "@damaged-avif" are made here
    QTest::addColumn<bool>("libheifBroken");
    QTest::addColumn<QByteArray>("report");
    // HEIC photos the library takes alone never load dav1d.
    QTest::newRow("heic-64x64") << "libheif/colors-no-alpha.heic" << false
                                << QByteArray("converted libheif=0 libdav1d=0");
    QTest::newRow("heic-10-bit") << "pillow_heif/10bit.heic" << false << QByteArray("converted libheif=0 libdav1d=0");
    // An AVIF photo needs dav1d alone, libheif or not.
    QTest::newRow("avif") << "@avif" << false << QByteArray("converted libheif=0 libdav1d=1");
    QTest::newRow("avif-libheif-broken") << "@avif" << true << QByteArray("converted libheif=0 libdav1d=1");
    // One dav1d refuses goes on to libheif, which refuses it too.
    QTest::newRow("damaged-avif") << "@damaged-avif" << false << QByteArray("failed libheif=1 libdav1d=1");
}

void TestLibraryLoading::dav1dOnlyForAvifPhotos()
{
    QFETCH(QString, photo);
    QFETCH(bool, libheifBroken);
    QFETCH(QByteArray, report);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (libheifBroken) {
        QVERIFY(QDir().mkpath(work.filePath("lib")));
        QFile broken(work.filePath("lib/libheif.so.1"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), work.filePath("lib"));
        child.setProcessEnvironment(environment);
    }
    QString input = kTestPhotos + photo;
    if (photo.startsWith('@')) {
        input = work.filePath("photo.avif");
        QVERIFY2(WriteAvifPhoto(work.path(), input, photo == QLatin1String("@damaged-avif")),
                 "heif-enc (libheif-examples) could not make the photo");
    }
    child.start(QCoreApplication::applicationFilePath(), {"--convert-listing-dav1d", input, work.filePath("out.jpg")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), report);
    QCOMPARE(QFile::exists(work.filePath("out.jpg")), report.startsWith("converted"));
}

void TestLibraryLoading::firstLargePhotoIsLikeTheNext_data()
{
    QTest::addColumn<QString>("photo");
    QTest::newRow("12-mp-grid") << "exifr/heic-iphone.heic";
    QTest::newRow("turned-by-irot") << "metadata-extractor/IMG_2927.HEIC";
    QTest::newRow("turned-by-exif") << "libvips/Example1.heic";
    // Tiles libde265 does not take here wait for libavcodec.
    QTest::newRow("10-bit-422") << "pillow_heif/cat.hif";
}

// A fresh process's first large photo is partly decoded with libde265 while libavcodec
// loads; it gives the very file the next photo, all libavcodec, gives.
void TestLibraryLoading::firstLargePhotoIsLikeTheNext()
{
    QFETCH(QString, photo);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--convert-twice", kTestPhotos + photo, work.filePath("first.jpg"), work.filePath("second.jpg")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("same"));
}

void TestLibraryLoading::scalerOnlyForPicturesToKeep_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QByteArray>("report");
    // A picture to look at is shrunk by the library itself: the 320-pixel thumbnail item, or
    // the photo decoded whole when it has no item that large.
    QTest::newRow("preview-thumbnail-item-to-256")
        << "immich/IMG_2682.heic" << 256 << true << QByteArray("converted libswscale=0");
    QTest::newRow("preview-grid-without-item-to-256")
        << "pillow_heif/xiaomi.heic" << 256 << true << QByteArray("converted libswscale=0");
    QTest::newRow("preview-photo-to-1024")
        << "libheif/example.heic" << 1024 << true << QByteArray("converted libswscale=0");
    // A picture to keep is shrunk with swscale's Lanczos filter, as before.
    QTest::newRow("jpeg-to-256") << "libheif/example.heic" << 256 << false << QByteArray("converted libswscale=1");
    QTest::newRow("preview-not-scaled") << "immich/IMG_2682.heic" << 320 << true
                                        << QByteArray("converted libswscale=0");
}

void TestLibraryLoading::scalerOnlyForPicturesToKeep()
{
    QFETCH(QString, photo);
    QFETCH(int, maxSide);
    QFETCH(bool, preview);
    QFETCH(QByteArray, report);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString output = work.filePath(preview ? "out.png" : "out.jpg");
    child.start(QCoreApplication::applicationFilePath(),
                {preview ? "--preview-listing-scaler" : "--jpeg-listing-scaler", kTestPhotos + photo, output,
                 QString::number(maxSide)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), report);
    QVERIFY(QFile::exists(output));
}

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--preview-listing-scaler") == 0)
        return ScaleAndListScaler(argv[2], argv[3], argv[4], true);
    if (argc == 5 && std::strcmp(argv[1], "--jpeg-listing-scaler") == 0)
        return ScaleAndListScaler(argv[2], argv[3], argv[4], false);
    if (argc == 5 && std::strcmp(argv[1], "--convert-twice") == 0)
        return ConvertTwice(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "--convert-listing-dav1d") == 0)
        return ConvertAndListDecoders(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--convert") == 0)
        return ConvertAndListLibraries(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestLibraryLoading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_corvex_loading.moc"
