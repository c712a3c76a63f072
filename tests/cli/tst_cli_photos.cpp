// pixvane-convert on real phone photos from the shared test photos.
#include "tests/convert/Fixtures.h"
#include "tests/support/ConvertProgram.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Fixtures;

namespace {

// Whether the JPEG carries an EXIF block (an APP1 segment starting "Exif").
bool HasExif(const QByteArray &jpeg)
{
    // The walk starts after the two-byte start-of-image marker. Each segment is FF, a marker byte
    // and a big-endian length that counts the two length bytes but not the marker, so the next
    // segment lies 2 + length further on. For example, an APP0 of length 16 at offset 2 puts the
    // next marker at 20.
    qsizetype at = 2;
    // The walk stops at the end of the data, or wherever a marker is expected but the byte there
    // is not FF.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // APP1 also carries XMP, so the six bytes after the length must read Exif followed by two
        // zero bytes.
        if (marker == 0xE1 && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6))
            return true;
        // Start of scan: compressed picture data follows, which this walk cannot step through, so
        // no EXIF block is looked for past it.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return false;
}

} // namespace

class TestCliPhotos : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

private slots:
    void initTestCase()
    {
        // Each test writes into its own subfolder of work, so the outputs of different tests never
        // mix.
        REQUIRE_TEST_PHOTOS();
        QVERIFY(work.isValid());
    }

    void exifChoiceReachesTheFiles_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("exif");
        // Giving no option at all must keep EXIF, the same as --exif.
        QTest::newRow("kept by default") << QStringList() << true;
        QTest::newRow("--exif") << QStringList{"--exif"} << true;
        QTest::newRow("--no-exif") << QStringList{"--no-exif"} << false;
    }

    void exifChoiceReachesTheFiles()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, exif);
        // The data tag names the output folder, so each row writes apart from the others.
        const QString out = work.filePath(QStringLiteral("exif-%1").arg(QTest::currentDataTag()));
        const QString photo = kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic");
        // The same photo is given twice with two jobs. Only the output under the photo's own name
        // is read back.
        QCOMPARE(RunConvert(options + QStringList{"-j", "2", "-o", out, photo, photo}, work.path()).exitCode, 0);
        const QByteArray jpeg = ReadFile(out + QStringLiteral("/IMG_7702_small.jpg"));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // HasExif reads the JPEG's segments directly rather than through exiftool.
        QCOMPARE(HasExif(jpeg), exif);
    }

    // Rows for locationLeftOut: format is the word passed to -f and extension is the suffix of the
    // file written.
    void locationLeftOut_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpg") << "jpg"
                             << "jpg";
        QTest::newRow("png") << "png"
                             << "png";
        QTest::newRow("webp") << "webp"
                              << "webp";
    }

    void coloursInSrgb_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpg") << "jpg"
                             << "jpg";
        QTest::newRow("png") << "png"
                             << "png";
        QTest::newRow("webp") << "webp"
                              << "webp";
        QTest::newRow("avif") << "avif"
                              << "avif";
        // pdf-each is a format word whose output still ends in .pdf, so this is the row where the
        // two columns differ.
        QTest::newRow("pdf page") << "pdf-each"
                                  << "pdf";
    }

    // --srgb on a Display P3 phone photo: every format carries the sRGB profile instead of
    // the photo's (a PDF page in its JPEG, which pdfimages takes out as it is).
    void coloursInSrgb()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        const QString photo = kTestPhotos + QStringLiteral("oiio/IMG_7702_small.heic");
        const QString key = QStringLiteral("ICC_Profile:ProfileDescription");
        // The source must be in Display P3 for the sRGB case to show a change.
        QCOMPARE(ExifTool(photo).value(key).toString(), QStringLiteral("Display P3"));
        // Each format is converted twice, without and then with --srgb, into separate folders.
        for (const bool srgb : {false, true}) {
            const QString out = work.filePath(QStringLiteral("colours-%1-%2").arg(format).arg(srgb));
            QStringList arguments{"-f", format, "-o", out, photo};
            if (srgb)
                arguments.prepend(QStringLiteral("--srgb"));
            QCOMPARE(RunConvert(arguments, work.path()).exitCode, 0);
            QString output = out + QStringLiteral("/IMG_7702_small.") + extension;
            // A PDF's profile sits in its embedded picture. pdfimages -j takes the JPEG out
            // unchanged as page-000.jpg, and exiftool reads that file instead.
            if (extension == QLatin1String("pdf")) {
                QProcess images;
                images.start(QStringLiteral("pdfimages"),
                             {QStringLiteral("-j"), output, out + QStringLiteral("/page")});
                QVERIFY(images.waitForFinished(60000));
                QCOMPARE(images.exitCode(), 0);
                output = out + QStringLiteral("/page-000.jpg");
            }
            // Without --srgb the photo's own profile must survive. With it, the profile described
            // as sRGB built-in must replace it.
            QCOMPARE(ExifTool(output).value(key).toString(),
                     srgb ? QStringLiteral("sRGB built-in") : QStringLiteral("Display P3"));
            // The repeat run is done only for the picture formats, not for the PDF page.
            if (srgb && extension != QLatin1String("pdf")) {
                // The profile written carries no time of its own: a conversion a second
                // later gives the same file.
                const qint64 second = QDateTime::currentSecsSinceEpoch();
                // Waits in 50 ms steps until the clock enters the next second, so the second
                // conversion runs in a different second from the first.
                while (QDateTime::currentSecsSinceEpoch() == second)
                    QThread::msleep(50);
                const QString again = out + QStringLiteral("-again");
                QCOMPARE(RunConvert({"--srgb", "-f", format, "-o", again, photo}, work.path()).exitCode, 0);
                // Equal bytes show that nothing in the written file depends on the second in which
                // it was made.
                QVERIFY(ReadFile(output) == ReadFile(again + QStringLiteral("/IMG_7702_small.") + extension));
            }
        }
    }

    // --no-location on a phone photo with a GPS position: no GPS tag left, the date taken
    // and the camera as in the photo.
    void locationLeftOut()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        const QString out = work.filePath(QStringLiteral("location-%1").arg(format));
        const QString photo = kTestPhotos + QStringLiteral("immich/IMG_2682.heic");
        const QJsonObject original = ExifTool(photo);
        // The source must carry a GPS position, or finding no GPS tags afterwards would prove
        // nothing.
        QVERIFY(original.contains(QStringLiteral("EXIF:GPSLatitude")));
        // --max-size 800 is given too, so the kept tags must also survive a scaled output.
        QCOMPARE(
            RunConvert({"--no-location", "-f", format, "--max-size", "800", "-o", out, photo}, work.path()).exitCode,
            0);
        const QJsonObject tags = ExifTool(out + QStringLiteral("/IMG_2682.") + extension);
        QVERIFY(!tags.isEmpty());
        // Any tag in any group whose name contains GPS fails the test, and the message names that
        // tag.
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("GPS")), qPrintable(it.key()));
        // The date taken, the camera's make and model, and the exposure time must equal the
        // source's values exactly.
        for (const char *kept : {"EXIF:DateTimeOriginal", "EXIF:Make", "EXIF:Model", "EXIF:ExposureTime"})
            QCOMPARE(tags.value(QLatin1String(kept)), original.value(QLatin1String(kept)));
    }

    // -f webp: upright WebPs named .webp, the EXIF block saying so, the quality heeded.
    void webpFromPhotos_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("hasExif");
        // Example1 is stored sideways with an EXIF orientation. The WebP must be 3024 x 4032 and,
        // since it is now upright, give orientation 1.
        QTest::newRow("turned by exif") << "libvips/Example1.heic"
                                        << "Example1.webp" << 3024 << 4032 << true;
        // This photo yields no EXIF block, so no Orientation tag may appear.
        QTest::newRow("limited range") << "libheif/example.heic"
                                       << "example.webp" << 1280 << 854 << false;
    }

    void webpFromPhotos()
    {
        QFETCH(QString, photo);
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, hasExif);
        const QString high = work.filePath(QStringLiteral("webp-90-%1").arg(QTest::currentDataTag()));
        const QString low = work.filePath(QStringLiteral("webp-20-%1").arg(QTest::currentDataTag()));
        // The same photo is written at quality 90 and at quality 20 into separate folders, and the
        // lower quality must give the smaller file.
        QCOMPARE(RunConvert({"-f", "webp", "-q", "90", "-o", high, kTestPhotos + photo}, work.path()).exitCode, 0);
        QCOMPARE(RunConvert({"-f", "webp", "-q", "20", "-o", low, kTestPhotos + photo}, work.path()).exitCode, 0);
        // Exactly one file must be written, named after the photo with .webp.
        QCOMPARE(Entries(high), QStringList{name});
        const QByteArray webp = ReadFile(high + '/' + name);
        // A WebP is a RIFF file: bytes 0 to 3 read RIFF, bytes 4 to 7 hold the size, and bytes 8
        // to 11 read WEBP.
        QVERIFY(webp.startsWith("RIFF") && webp.mid(8, 4) == "WEBP");
        QVERIFY(ReadFile(low + '/' + name).size() < webp.size());
        const QJsonObject tags = ExifTool(high + '/' + name);
        QCOMPARE(tags.value("RIFF:ImageWidth").toInt(), width);
        QCOMPARE(tags.value("RIFF:ImageHeight").toInt(), height);
        QCOMPARE(tags.contains("EXIF:Orientation"), hasExif);
        if (hasExif)
            QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
    }

    // --max-bytes: each output within the limit, the quality lowered first, the picture
    // scaled (and its line saying so) only when quality 30 is too large; the EXIF block
    // tells the size written and keeps the date, the profile stays.
    void maxBytes_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QString>("profile");
        const QString iphone = QStringLiteral("exifr/heic-iphone.heic");
        // K and M count as 1024 and 1024 x 1024 bytes: 2M is 2097152, 500K is 512000 and 30K is
        // 30720. A bare number counts as bytes.
        QTest::newRow("iphone jpeg 2M") << iphone << "jpg"
                                        << "2M" << qint64(2097152) << false << "Display P3";
        QTest::newRow("iphone jpeg 500K") << iphone << "jpg"
                                          << "500K" << qint64(512000) << true << "Display P3";
        QTest::newRow("iphone webp 1M") << iphone << "webp"
                                        << "1M" << qint64(1048576) << false << "Display P3";
        QTest::newRow("turned by exif, avif 30K") << "libvips/Example1.heic"
                                                  << "avif"
                                                  << "30K" << qint64(30720) << true << "Display P3";
        // This photo has no ICC profile, so the expected description is empty.
        QTest::newRow("camera jpeg 300000") << "pillow_heif/xiaomi.heic"
                                            << "jpg"
                                            << "300000" << qint64(300000) << false << "";
    }

    void maxBytes()
    {
        QFETCH(QString, photo);
        QFETCH(QString, format);
        QFETCH(QString, limit);
        QFETCH(qint64, bytes);
        QFETCH(bool, scaled);
        QFETCH(QString, profile);
        const QString out =
            work.filePath(QStringLiteral("max-bytes-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program is run directly rather than through RunConvert, so that HOME can point at
        // the temporary folder and standard error can be read apart from standard output.
        environment.insert(QStringLiteral("HOME"), work.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PIXVANE_CONVERT),
                      {"-f", format, "--max-bytes", limit, "-o", out, kTestPhotos + photo});
        QVERIFY(process.waitForFinished(300000));
        const QString lines = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 0);
        const QStringList written = Entries(out);
        QCOMPARE(written.size(), 1);
        const QString output = out + '/' + written.first();
        const qint64 size = QFileInfo(output).size();
        // The written size must be within the limit and above zero.
        QVERIFY2(size > 0 && size <= bytes, qPrintable(QString::number(size)));
        const QJsonObject tags = ExifTool(output);
        // exiftool reports a WebP's size under RIFF and every other format's size under File.
        const int width = tags.value(format == QLatin1String("webp") ? "RIFF:ImageWidth" : "File:ImageWidth").toInt();
        const int height =
            tags.value(format == QLatin1String("webp") ? "RIFF:ImageHeight" : "File:ImageHeight").toInt();
        QVERIFY(width > 0 && height > 0);
        // The EXIF width must match the pixels actually written, even after scaling.
        QCOMPARE(tags.value("EXIF:ExifImageWidth").toInt(), width);
        QVERIFY(!tags.value("EXIF:DateTimeOriginal").toString().isEmpty());
        // The profile is kept through the size fitting. toString on an absent tag gives the empty
        // string that the xiaomi row expects.
        QCOMPARE(tags.value("ICC_Profile:ProfileDescription").toString(), profile);
        // The note names the size written, so it can only be built after the output is read. In
        // the 500K row it ends in 500 KB, because chopped(1) drops the unit letter and KB or MB is
        // added back.
        const QString note = QStringLiteral("scaled to %1 x %2 to fit ").arg(width).arg(height);
        QVERIFY2(lines.contains(note) == scaled, qPrintable(lines));
        if (scaled)
            QVERIFY2(lines.contains(note + (limit.endsWith('M') ? limit.chopped(1) + " MB" : limit.chopped(1) + " KB")),
                     qPrintable(lines));
        else
            QVERIFY2(size >= bytes * 9 / 10, qPrintable(QString::number(size)));
    }

    // A limit no output can meet (the EXIF block alone is larger): the photo fails with its
    // reason, and nothing is written.
    void maxBytesNotMet()
    {
        const QString out = work.filePath(QStringLiteral("max-bytes-not-met"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), work.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PIXVANE_CONVERT),
                      {"--max-bytes", "1000", "-o", out, kTestPhotos + QStringLiteral("exifr/heic-iphone.heic")});
        QVERIFY(process.waitForFinished(300000));
        // Exit status 1 marks a photo that failed, and its line gives the reason.
        QCOMPARE(process.exitCode(), 1);
        const QString lines = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(lines.contains(QStringLiteral("heic-iphone.heic: failed: larger than the largest file size")),
                 qPrintable(lines));
        // The failed photo leaves the output folder empty.
        QVERIFY(Entries(out).isEmpty());
    }

    // A picture Qt reads (a JPEG named like a photo) becomes a WebP too, whatever Qt's
    // own writers are.
    void webpFromPictureQtReads()
    {
        QImage picture(120, 80, QImage::Format_RGB888);
        picture.fill(QColor(200, 40, 30));
        // The .heic ending is only a name: save is told JPEG explicitly, so the file holds a plain
        // JPEG.
        const QString photo = work.filePath(QStringLiteral("picture/shot.heic"));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("picture"))));
        QVERIFY(picture.save(photo, "JPEG", 95));
        const QString out = work.filePath(QStringLiteral("picture-out"));
        // The checks rest on the file's RIFF header and exiftool's size, not on any image writer
        // of Qt's.
        QCOMPARE(RunConvert({"-f", "webp", "-o", out, photo}, work.path()).exitCode, 0);
        const QString output = out + QStringLiteral("/shot.webp");
        const QByteArray webp = ReadFile(output);
        QVERIFY(webp.startsWith("RIFF") && webp.mid(8, 4) == "WEBP");
        const QJsonObject tags = ExifTool(output);
        QCOMPARE(tags.value("RIFF:ImageWidth").toInt(), 120);
        QCOMPARE(tags.value("RIFF:ImageHeight").toInt(), 80);
    }

    // -f avif: upright AVIFs named .avif (no rotation property, the EXIF block saying
    // upright), the profile kept, the quality and the longest side heeded.
    void avifFromPhotos_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("profile");
        QTest::newRow("12 mp grid in display p3")
            << "pillow_heif/pug.heic" << QStringList() << "pug.avif" << 4032 << 3024 << "Display P3";
        QTest::newRow("portrait turned by the container") << "libvips/heic-orientation-6.heic" << QStringList()
                                                          << "heic-orientation-6.avif" << 3024 << 4032 << "Display P3";
        // Example1 is 3024 x 4032 when upright, so a longest side of 1000 gives 1000 * 3024 / 4032
        // = 750 wide.
        QTest::newRow("turned by exif") << "libvips/Example1.heic" << QStringList{"--max-size", "1000"}
                                        << "Example1.avif" << 750 << 1000 << "Display P3";
        // The source has no profile, so none is expected in the AVIF.
        QTest::newRow("grid without a profile") << "immich/samsung-one-ui-6.heic" << QStringList{"--max-size", "2000"}
                                                << "samsung-one-ui-6.avif" << 1500 << 2000 << "";
    }

    void avifFromPhotos()
    {
        QFETCH(QString, photo);
        QFETCH(QStringList, options);
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, profile);
        const QString high = work.filePath(QStringLiteral("avif-90-%1").arg(QTest::currentDataTag()));
        const QString low = work.filePath(QStringLiteral("avif-20-%1").arg(QTest::currentDataTag()));
        QCOMPARE(
            RunConvert(options + QStringList{"-f", "avif", "-q", "90", "-o", high, kTestPhotos + photo}, work.path())
                .exitCode,
            0);
        QCOMPARE(
            RunConvert(options + QStringList{"-f", "avif", "-q", "20", "-o", low, kTestPhotos + photo}, work.path())
                .exitCode,
            0);
        QCOMPARE(Entries(high), QStringList{name});
        const QByteArray avif = ReadFile(high + '/' + name);
        // An AVIF starts with an ftyp box: four size bytes, then ftyp and the brand avif, which
        // together fill bytes 4 to 11.
        QCOMPARE(avif.mid(4, 8), QByteArray("ftypavif"));
        QVERIFY(ReadFile(low + '/' + name).size() < avif.size());
        const QJsonObject tags = ExifTool(high + '/' + name);
        QCOMPARE(tags.value("File:ImageWidth").toInt(), width);
        QCOMPARE(tags.value("File:ImageHeight").toInt(), height);
        // Turning is done in the pixels. No rotation property may be left in the container, and
        // the EXIF block must say orientation 1.
        QVERIFY(!tags.contains("QuickTime:Rotation"));
        QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
        QCOMPARE(tags.value("EXIF:ExifImageWidth").toInt(), width);
        QCOMPARE(tags.value("ICC_Profile:ProfileDescription").toString(), profile);
    }

    // A picture Qt reads (a JPEG named like a photo) becomes an AVIF too, its colours kept.
    void avifFromPictureQtReads()
    {
        QImage picture(120, 80, QImage::Format_RGB888);
        picture.fill(QColor(200, 40, 30));
        const QString photo = work.filePath(QStringLiteral("avif-picture/shot.heic"));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("avif-picture"))));
        QVERIFY(picture.save(photo, "JPEG", 95));
        const QString out = work.filePath(QStringLiteral("avif-picture-out"));
        QCOMPARE(RunConvert({"-f", "avif", "-o", out, photo}, work.path()).exitCode, 0);
        const QString output = out + QStringLiteral("/shot.avif");
        QCOMPARE(ReadFile(output).mid(4, 8), QByteArray("ftypavif"));
        // heif-convert decodes the AVIF back to a PNG, so the colours are checked by a decoder
        // outside the program.
        const QString decoded = out + QStringLiteral("/shot.png");
        QProcess heifConvert;
        heifConvert.start(QStringLiteral("heif-convert"), {output, decoded});
        QVERIFY(heifConvert.waitForFinished(60000));
        QCOMPARE(heifConvert.exitCode(), 0);
        const QImage back(decoded);
        QCOMPARE(back.size(), QSize(120, 80));
        const QColor centre = back.pixelColor(60, 40);
        // Each channel of the centre pixel must be within 7 of the fill colour 200, 40, 30, which
        // leaves room for small drift from lossy coding.
        QVERIFY2(qAbs(centre.red() - 200) < 8 && qAbs(centre.green() - 40) < 8 && qAbs(centre.blue() - 30) < 8,
                 qPrintable(centre.name()));
    }

    // An AVIF photo converted to AVIF beside itself is left as it is; its AVIF is "(2)".
    void avifBesideItsSource()
    {
        // An AVIF is first made from a HEIC photo in the folder, and that AVIF then becomes the
        // source.
        const QString folder = work.filePath(QStringLiteral("avif-beside"));
        QCOMPARE(RunConvert({"-f", "avif", "-o", folder, kTestPhotos + "libheif/example.heic"}, work.path()).exitCode,
                 0);
        const QString source = folder + QStringLiteral("/example.avif");
        const QByteArray before = ReadFile(source);
        QVERIFY(!before.isEmpty());
        // With no -o the output goes beside the source, whose name is already taken. The new file
        // is therefore example (2).avif, and the source bytes stay unchanged.
        QCOMPARE(RunConvert({"-f", "avif", "-q", "30", source}, work.path()).exitCode, 0);
        QCOMPARE(Entries(folder), QStringList({"example (2).avif", "example.avif"}));
        QCOMPARE(ReadFile(source), before);
        QCOMPARE(ReadFile(folder + QStringLiteral("/example (2).avif")).mid(4, 8), QByteArray("ftypavif"));
    }

    void sameBytesWhateverTheJobs()
    {
        // Five photos of different kinds are converted with one job and with two jobs, and the
        // outputs must match byte for byte.
        const QStringList photos{kTestPhotos + "libheif/example.heic", kTestPhotos + "oiio/IMG_7702_small.heic",
                                 kTestPhotos + "pillow_heif/10bit.heic",
                                 kTestPhotos + "libvips/heic-orientation-6.heic",
                                 kTestPhotos + "crabbyavif/blue_444.heic"};
        const QString one = work.filePath(QStringLiteral("one"));
        const QString two = work.filePath(QStringLiteral("two"));
        QCOMPARE(RunConvert(QStringList{"-j", "1", "-o", one} + photos, work.path()).exitCode, 0);
        QCOMPARE(RunConvert(QStringList{"-j", "2", "-o", two} + photos, work.path()).exitCode, 0);
        const QStringList names = Entries(one);
        // There must be one output per photo, so no two photos share an output name.
        QCOMPARE(names.size(), photos.size());
        QCOMPARE(Entries(two), names);
        for (const QString &name : names)
            QVERIFY2(ReadFile(one + "/" + name) == ReadFile(two + "/" + name), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestCliPhotos)
#include "tst_cli_photos.moc"
