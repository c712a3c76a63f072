// Live Photos through the one batch runner: which photos have a video, where a kept video
// goes and what its name is, and the Motion Photo JPEG read back by exiftool and ffprobe.
#include "convert/BatchRun.h"
#include "convert/DecoderLibrary.h"
#include "convert/FileNames.h"
#include "convert/LivePhotos.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoFolders.h"
#include "tests/convert/Fixtures.h"
#include "tests/convert/LiveFixture.h"

#include <libheif/heif.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

namespace {

// Holds the batch totals together with each photo's outcome, in the order the runner reported
// them.
struct RunResult
{
    BatchTotals totals;
    QList<PhotoOutcome> outcomes;
};

// The plan is taken by value, so a caller can run the same plan again with one setting changed.
// PlanBatch must run before RunBatch, and addedFrom is passed straight to it.
RunResult Convert(BatchPlan plan, const QList<QByteArray> &addedFrom = {})
{
    PlanBatch(plan, addedFrom);
    RunResult result;
    BatchReport report;
    // The photo index is ignored, so outcomes are kept in callback order.
    report.photoDone = [&result](qsizetype, const PhotoOutcome &outcome) { result.outcomes << outcome; };
    result.totals = RunBatch(plan, BatchControl(), report);
    return result;
}

// The JPEG's markers before its picture data, in order: "E0", "E1:Exif", "E1:XMP", "DB", ...
QStringList SegmentsOf(const QByteArray &jpeg)
{
    QStringList segments;
    // Offset 2 skips the two-byte start-of-image marker.
    qsizetype at = 2;
    // The loop stops at start-of-scan (0xDA), at a byte that is not a marker, or when fewer than
    // four bytes remain to read a length.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
        QString name = QString::number(uchar(jpeg[at + 1]), 16).toUpper();
        // A payload starts after the marker's two bytes and its two-byte length, at offset at + 4.
        if (jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6))
            name += QStringLiteral(":Exif");
        else if (jpeg.mid(at + 4, 29) == QByteArray("http://ns.adobe.com/xap/1.0/\0", 29))
            name += QStringLiteral(":XMP");
        segments << name;
        // The big-endian length counts itself but not the marker. For example, FF E1 00 10 moves
        // at forward by 2 + 16 = 18.
        at += 2 + (qsizetype(uchar(jpeg[at + 2])) << 8 | uchar(jpeg[at + 3]));
    }
    return segments;
}

// exiftool's reading with embedded files extracted, numbers as numbers, tags by group,
// structures as such.
QJsonObject ExifToolEmbedded(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"), {"-j", "-n", "-G", "-ee", "-struct", path});
    // On a timeout an empty object comes back, so the later comparisons fail instead of the test
    // waiting on exiftool.
    if (!process.waitForFinished(60000))
        return {};
    // The -j flag prints an array with one object per file, and only one file is read here.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
}

} // namespace

// Exercises Live Photo pairing, naming, keeping and Motion Photo embedding, using fixture photos
// and videos written into temporary folders.
class TestLivePhotos : public QObject
{
    Q_OBJECT

private slots:
    // The library's libheif module ends its own use of libheif after a PNG; this process's
    // fixtures keep theirs.
    void initTestCase() { QCOMPARE(heif_init(nullptr).code, heif_error_Ok); }
    // Pairs with heif_init in initTestCase.
    void cleanupTestCase() { heif_deinit(); }

    // A pair by name, and by content identifier where both carry one.
    void pairing_data()
    {
        // photoId's "xmp:" and "xmp-element:" prefixes choose where the identifier is written, and
        // an empty value writes none.
        QTest::addColumn<QByteArray>("photoId");
        QTest::addColumn<QString>("videoName");
        QTest::addColumn<QByteArray>("videoId");
        QTest::addColumn<bool>("paired");
        QTest::newRow("same-identifier") << QByteArray("A1B2-C3") << "IMG_0001.MOV" << QByteArray("A1B2-C3") << true;
        QTest::newRow("other-identifier") << QByteArray("A1B2-C3") << "IMG_0001.MOV" << QByteArray("FFFF-00") << false;
        // Four bytes or fewer sit in the maker note's entry itself.
        QTest::newRow("short-identifiers") << QByteArray("AB") << "IMG_0001.MOV" << QByteArray("CD") << false;
        QTest::newRow("xmp-same") << QByteArray("xmp:A1B2-C3") << "IMG_0001.MOV" << QByteArray("A1B2-C3") << true;
        QTest::newRow("xmp-other") << QByteArray("xmp:A1B2-C3") << "IMG_0001.MOV" << QByteArray("FFFF-00") << false;
        QTest::newRow("xmp-element-other")
            << QByteArray("xmp-element:A1B2-C3") << "IMG_0001.MOV" << QByteArray("FFFF-00") << false;
        // When either side lacks an identifier, the name alone decides, so these rows pair.
        QTest::newRow("photo-without-identifier") << QByteArray() << "IMG_0001.MOV" << QByteArray("A1B2-C3") << true;
        QTest::newRow("video-without-identifier") << QByteArray("A1B2-C3") << "IMG_0001.MOV" << QByteArray() << true;
        // The .MOV extension matches in any letter case.
        QTest::newRow("small-letters") << QByteArray("A1B2-C3") << "IMG_0001.mov" << QByteArray("A1B2-C3") << true;
        // The stem must match, and identifiers that are both absent do not make up for that.
        QTest::newRow("other-stem") << QByteArray() << "IMG_0002.MOV" << QByteArray() << false;
        // An MP4 beside the photo is not taken as its video.
        QTest::newRow("not-a-mov") << QByteArray() << "IMG_0001.MP4" << QByteArray() << false;
    }
    void pairing()
    {
        QFETCH(QByteArray, photoId);
        QFETCH(QString, videoName);
        QFETCH(QByteArray, videoId);
        QFETCH(bool, paired);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString photo = work.filePath("IMG_0001.heic");
        // "xmp:" and "xmp-element:" identifiers go into the photo's XMP packet.
        if (photoId.startsWith("xmp"))
            QVERIFY(LiveFixture::WritePhotoWithXmp(photo, photoId.mid(photoId.indexOf(':') + 1),
                                                   photoId.startsWith("xmp-element:")));
        else
            QVERIFY(LiveFixture::WritePhoto(photo, photoId));
        QVERIFY(LiveFixture::WriteVideo(work.filePath(videoName), videoId));
        const DecoderLibrary decoder;
        // FindLiveVideos gives one entry per photo passed, with an empty entry where no video
        // pairs.
        const QList<QByteArray> videos = FindLiveVideos({Local(photo)}, decoder.handle());
        QCOMPARE(videos.size(), 1);
        QCOMPARE(videos.first(), paired ? Local(work.filePath(videoName)) : QByteArray());
    }

    // Names of kept videos: the output's stem, the video's own extension, the " (2)" rule
    // for the pair as one, and never a source video's name.
    void names_data()
    {
        QTest::addColumn<QByteArrayList>("photos");
        QTest::addColumn<QByteArrayList>("videos");
        QTest::addColumn<QByteArray>("outputDir");
        QTest::addColumn<QByteArrayList>("outputs");
        QTest::addColumn<QByteArrayList>("videoOutputs");
        // Without an output folder the output lands beside its source, and the planned video path
        // is the source video itself.
        QTest::newRow("beside-its-video")
            << QByteArrayList{"/in/IMG_1.heic"} << QByteArrayList{"/in/IMG_1.MOV"} << QByteArray()
            << QByteArrayList{"/in/IMG_1.jpg"} << QByteArrayList{"/in/IMG_1.MOV"};
        QTest::newRow("into-a-folder") << QByteArrayList{"/in/IMG_1.heic"} << QByteArrayList{"/in/IMG_1.mov"}
                                       << QByteArray("/out") << QByteArrayList{"/out/IMG_1.jpg"}
                                       << QByteArrayList{"/out/IMG_1.mov"};
        // The second pair moves to "(2)" together, and each video keeps its own extension's letter
        // case.
        QTest::newRow("two-pairs-one-name")
            << QByteArrayList{"/a/IMG_1.heic", "/b/IMG_1.HEIC"} << QByteArrayList{"/a/IMG_1.MOV", "/b/IMG_1.mov"}
            << QByteArray("/out") << QByteArrayList{"/out/IMG_1.jpg", "/out/IMG_1 (2).jpg"}
            << QByteArrayList{"/out/IMG_1.MOV", "/out/IMG_1 (2).mov"};
        // The first photo has no video (an empty entry), but it still takes IMG_1.jpg, so the
        // second pair moves on.
        QTest::newRow("photo-name-taken")
            << QByteArrayList{"/a/IMG_1.avif", "/b/IMG_1.heic"} << QByteArrayList{"", "/b/IMG_1.MOV"}
            << QByteArray("/out") << QByteArrayList{"/out/IMG_1.jpg", "/out/IMG_1 (2).jpg"}
            << QByteArrayList{"", "/out/IMG_1 (2).MOV"};
        // The order is reversed here: the pair comes first and takes IMG_1, so the plain photo
        // gets "(2)".
        QTest::newRow("plain-photo-after-a-pair")
            << QByteArrayList{"/a/IMG_1.heic", "/b/IMG_1.avif"} << QByteArrayList{"/a/IMG_1.MOV", ""}
            << QByteArray("/out") << QByteArrayList{"/out/IMG_1.jpg", "/out/IMG_1 (2).jpg"}
            << QByteArrayList{"/out/IMG_1.MOV", ""};
        // The output folder's own Live Photo keeps its video; the other pair may not take
        // that video's name and moves on together.
        QTest::newRow("source-video-in-the-output-folder")
            << QByteArrayList{"/in/IMG_1.heic", "/out/IMG_1.heic"} << QByteArrayList{"/in/IMG_1.MOV", "/out/IMG_1.MOV"}
            << QByteArray("/out") << QByteArrayList{"/out/IMG_1 (2).jpg", "/out/IMG_1.jpg"}
            << QByteArrayList{"/out/IMG_1 (2).MOV", "/out/IMG_1.MOV"};
    }
    void names()
    {
        QFETCH(QByteArrayList, photos);
        QFETCH(QByteArrayList, videos);
        QFETCH(QByteArray, outputDir);
        QFETCH(QByteArrayList, outputs);
        QFETCH(QByteArrayList, videoOutputs);
        ConvertSettings settings;
        settings.outputDir = outputDir;
        settings.live = LiveMode::Keep;
        QList<QByteArray> planned;
        // PlanOutputs fills planned with one video path per photo, empty where the photo has none.
        QCOMPARE(PlanOutputs(photos, settings, {}, videos, &planned), outputs);
        QCOMPARE(planned, videoOutputs);
    }

    // keep: the output and its video side by side, the video whole and with its own date;
    // motion into another picture format than JPEG keeps it beside too.
    void keep_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("expected"); // the output folder's files, sorted
        // The expected list is sorted, so "IMG_0001 (2).MOV" comes before "IMG_0001.MOV" because a
        // space sorts before a dot.
        QTest::newRow("keep-jpeg") << int(LiveMode::Keep) << int(OutputFormat::Jpeg)
                                   << QStringList{"IMG_0001 (2).MOV", "IMG_0001 (2).jpg", "IMG_0001.MOV",
                                                  "IMG_0001.jpg"};
        QTest::newRow("keep-png") << int(LiveMode::Keep) << int(OutputFormat::Png)
                                  << QStringList{"IMG_0001 (2).MOV", "IMG_0001 (2).png", "IMG_0001.MOV",
                                                 "IMG_0001.png"};
        QTest::newRow("motion-into-webp")
            << int(LiveMode::Motion) << int(OutputFormat::Webp)
            << QStringList{"IMG_0001 (2).MOV", "IMG_0001 (2).webp", "IMG_0001.MOV", "IMG_0001.webp"};
        // PhotoOnly leaves every video behind, so only the two pictures appear.
        QTest::newRow("photo-only") << int(LiveMode::PhotoOnly) << int(OutputFormat::Jpeg)
                                    << QStringList{"IMG_0001 (2).jpg", "IMG_0001.jpg"};
    }
    void keep()
    {
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(QStringList, expected);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QDir root(work.path());
        // Two folders holding the same file names force the second pair into "(2)".
        QVERIFY(root.mkdir("a") && root.mkdir("b") && root.mkdir("out"));
        BatchPlan plan;
        plan.settings.live = LiveMode(mode);
        plan.settings.format = OutputFormat(format);
        plan.settings.outputDir = Local(work.filePath("out"));
        // Nanosecond times that differ let each copied video be traced to its own source's date.
        const qint64 dates[2] = {1500000000123456789, 1600000000987654321};
        // Distinct identifiers make each photo pair with its own folder's video.
        const char *identifiers[2] = {"AAAA-1111", "BBBB-2222"};
        for (int index = 0; index < 2; ++index) {
            const QString folder = work.filePath(index == 0 ? "a" : "b");
            QVERIFY(LiveFixture::WritePhoto(folder + "/IMG_0001.heic", identifiers[index]));
            QVERIFY(LiveFixture::WriteVideo(folder + "/IMG_0001.MOV", identifiers[index]));
            QVERIFY(SetModificationTimeNs(folder + "/IMG_0001.MOV", dates[index]));
            plan.photos << Local(folder + "/IMG_0001.heic");
        }
        const RunResult result = Convert(plan);
        QCOMPARE(result.totals.converted, 2);
        for (const PhotoOutcome &outcome : result.outcomes)
            QCOMPARE(int(outcome.liveNote), int(LiveNote::None));
        QCOMPARE(Entries(work.filePath("out")), expected);
        // Rows that keep no video end here.
        if (!expected.contains("IMG_0001.MOV"))
            return;
        // The first photo's video under the first name, the second's under "(2)".
        const QString videos[2] = {work.filePath("out/IMG_0001.MOV"), work.filePath("out/IMG_0001 (2).MOV")};
        for (int index = 0; index < 2; ++index) {
            const QString source = work.filePath(index == 0 ? "a/IMG_0001.MOV" : "b/IMG_0001.MOV");
            QCOMPARE(ReadFile(videos[index]), ReadFile(source));
            // A copied video keeps its source's modification time to the nanosecond.
            QCOMPARE(ModificationTimeNs(videos[index]), dates[index]);
        }
    }

    // Beside its video the output needs no copy: the folder gains the output alone.
    void keepBesideItsVideo()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The source's extension is upper case, while the output is written as lower-case .jpg.
        QVERIFY(LiveFixture::WritePhoto(work.filePath("IMG_0001.HEIC"), "AAAA"));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("IMG_0001.MOV"), "AAAA"));
        const QByteArray video = ReadFile(work.filePath("IMG_0001.MOV"));
        BatchPlan plan;
        plan.settings.live = LiveMode::Keep;
        plan.photos << Local(work.filePath("IMG_0001.HEIC"));
        const RunResult result = Convert(plan);
        QCOMPARE(result.totals.converted, 1);
        // The folder holds just three entries, because the existing video serves as the kept one
        // and no second copy is made.
        QCOMPARE(Entries(work.path()), (QStringList{"IMG_0001.HEIC", "IMG_0001.MOV", "IMG_0001.jpg"}));
        // The source video is left byte for byte as it was.
        QCOMPARE(ReadFile(work.filePath("IMG_0001.MOV")), video);
    }

    // motion: one JPEG, today's JPEG with an XMP segment after its EXIF one, followed by
    // the video as an MP4 of the same frames.
    void motion_data()
    {
        // The codec is handed to the fixture writer, so the remux is tried with both HEVC and
        // H.264 streams.
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("keepExif");
        QTest::newRow("hevc-with-exif") << "libx265" << true;
        QTest::newRow("hevc-without-exif") << "libx265" << false;
        QTest::newRow("h264-with-exif") << "libx264" << true;
    }
    void motion()
    {
        QFETCH(QString, codec);
        QFETCH(bool, keepExif);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The "today" folder gets a plain conversion as the reference, and "motion" gets the
        // Motion Photo.
        QVERIFY(QDir(work.path()).mkdir("today") && QDir(work.path()).mkdir("motion"));
        const QString photo = work.filePath("IMG_0001.HEIC");
        const QString video = work.filePath("IMG_0001.MOV");
        QVERIFY(LiveFixture::WritePhoto(photo, "CAFE-0001"));
        QVERIFY(LiveFixture::WriteVideo(video, "CAFE-0001", codec));

        BatchPlan plan;
        plan.settings.keepExif = keepExif;
        plan.photos << Local(photo);
        plan.settings.outputDir = Local(work.filePath("today"));
        QCOMPARE(Convert(plan).totals.converted, 1);
        // Convert took the plan by value, so the same plan runs again with only the folder and the
        // live mode changed.
        plan.settings.outputDir = Local(work.filePath("motion"));
        plan.settings.live = LiveMode::Motion;
        const RunResult result = Convert(plan);
        QCOMPARE(result.totals.converted, 1);
        QCOMPARE(int(result.outcomes.value(0).liveNote), int(LiveNote::None));
        // Motion mode writes no separate video file.
        QCOMPARE(Entries(work.filePath("motion")), QStringList{"IMG_0001.jpg"});

        const QString output = work.filePath("motion/IMG_0001.jpg");
        const QByteArray bytes = ReadFile(output);
        const QJsonObject read = ExifToolEmbedded(output);
        QCOMPARE(read.value("XMP:MotionPhoto").toInt(), 1);
        QCOMPARE(read.value("XMP:MotionPhotoVersion").toInt(), 1);
        const QJsonArray directory = read.value("XMP:Directory").toArray();
        QCOMPARE(directory.size(), 2);
        // The directory's first item describes the JPEG itself and the second describes the
        // appended movie.
        const QJsonObject primary = directory.at(0).toObject().value("Item").toObject();
        const QJsonObject movie = directory.at(1).toObject().value("Item").toObject();
        QCOMPARE(primary.value("Semantic").toString(), "Primary");
        QCOMPARE(primary.value("Mime").toString(), "image/jpeg");
        QCOMPARE(movie.value("Semantic").toString(), "MotionPhoto");
        QCOMPARE(movie.value("Mime").toString(), "video/mp4");
        QCOMPARE(movie.value("Padding").toInt(-1), 0);
        const qint64 length = movie.value("Length").toInteger();
        // The movie's length must be positive and smaller than the file, leaving room for the JPEG
        // in front of it.
        QVERIFY(length > 0 && length < bytes.size());
        // exiftool finds the video itself right after the JPEG's end, as long as it says.
        const QRegularExpressionMatch embedded = QRegularExpression(QStringLiteral("Binary data (\\d+) bytes"))
                                                     .match(read.value("Trailer:EmbeddedVideo").toString());
        QVERIFY2(embedded.hasMatch(), qPrintable(read.value("Trailer:EmbeddedVideo").toString()));
        QCOMPARE(embedded.captured(1).toLongLong(), length);

        // The video is the file's last Length bytes. An MP4's first box has a four-byte size and
        // then "ftyp", and the JPEG must end with FF D9 just before that.
        const qsizetype offset = bytes.size() - length;
        QCOMPARE(bytes.mid(offset + 4, 4), QByteArray("ftyp"));
        QCOMPARE(bytes.mid(offset - 2, 2), QByteArray("\xFF\xD9", 2));
        const QString mp4 = work.filePath("video.mp4");
        QVERIFY(WriteFile(mp4, bytes.mid(offset)));
        const QString probed = LiveFixture::Probe(mp4);
        // ffprobe's report of the cut-out MP4 must show 15 frames and match the source MOV's
        // report exactly.
        QVERIFY(probed.contains("nb_read_frames=15"));
        QCOMPARE(probed, LiveFixture::Probe(video));

        const QByteArray jpeg = bytes.left(offset);
        const QStringList segments = SegmentsOf(jpeg);
        // Exactly one XMP segment is allowed, whether or not EXIF is kept.
        QVERIFY2(segments.count("E1:XMP") == 1, qPrintable(segments.join(' ')));
        // Without keepExif there is no EXIF segment, so only the XMP count is checked.
        if (keepExif)
            QVERIFY2(segments.indexOf("E1:Exif") >= 0 && segments.indexOf("E1:Exif") < segments.indexOf("E1:XMP"),
                     qPrintable(segments.join(' ')));
        const QImage today(work.filePath("today/IMG_0001.jpg"));
        QVERIFY(!today.isNull());
        // The embedded JPEG must decode to the same pixels as the plain conversion.
        QCOMPARE(QImage::fromData(jpeg, "JPEG"), today);
        // The Motion Photo takes its date from the photo, not from the video.
        QCOMPARE(ModificationTimeNs(output), ModificationTimeNs(photo));
    }

    // A video that cannot be remuxed leaves today's JPEG and a note.
    void damagedVideo_data()
    {
        QTest::addColumn<int>("keptBytes"); // of a real MOV; -1: bytes that are no video at all
        QTest::newRow("cut-short") << 600;
        QTest::newRow("not-a-video") << -1;
    }
    void damagedVideo()
    {
        QFETCH(int, keptBytes);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkdir("today") && QDir(work.path()).mkdir("motion"));
        const QString photo = work.filePath("IMG_0001.heic");
        const QString video = work.filePath("IMG_0001.MOV");
        QVERIFY(LiveFixture::WritePhoto(photo, {}));
        if (keptBytes < 0) {
            // 4000 bytes of 'x' carry no container structure at all.
            QVERIFY(WriteFile(video, QByteArray(4000, 'x')));
        } else {
            QVERIFY(LiveFixture::WriteVideo(video, {}));
            // Cutting a real MOV to 600 bytes leaves a file that starts like a video but cannot be
            // remuxed.
            QVERIFY(QFile::resize(video, keptBytes));
        }
        BatchPlan plan;
        plan.photos << Local(photo);
        plan.settings.outputDir = Local(work.filePath("today"));
        // This run gives the reference JPEG that the failed Motion Photo is compared against.
        QCOMPARE(Convert(plan).totals.converted, 1);
        plan.settings.outputDir = Local(work.filePath("motion"));
        plan.settings.live = LiveMode::Motion;
        const RunResult result = Convert(plan);
        // A failed embed still counts as a converted photo, marked with the VideoNotEmbedded note.
        QCOMPARE(result.totals.converted, 1);
        QCOMPARE(int(result.outcomes.value(0).liveNote), int(LiveNote::VideoNotEmbedded));
        QVERIFY(!LiveNoteText(result.outcomes.value(0)).isEmpty());
        // The fallback output is byte-identical to a plain conversion, with nothing appended.
        QCOMPARE(ReadFile(work.filePath("motion/IMG_0001.jpg")), ReadFile(work.filePath("today/IMG_0001.jpg")));
    }

    // A video is never a photo of its own: not in a folder's photos, and given as one it has
    // no video of its own.
    void videoAloneIsNoPhoto()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // IMG_0001.MOV has no photo, while IMG_0002 is a photo with a lower-case .mov beside it.
        QVERIFY(LiveFixture::WriteVideo(work.filePath("IMG_0001.MOV"), {}));
        QVERIFY(LiveFixture::WriteVideo(work.filePath("IMG_0002.mov"), {}));
        QVERIFY(LiveFixture::WritePhoto(work.filePath("IMG_0002.heic"), {}));
        // The folder listing holds only the HEIC, and neither video is listed.
        QCOMPARE(PhotosInFolder(Local(work.path()), false), QList<QByteArray>{Local(work.filePath("IMG_0002.heic"))});
        const DecoderLibrary decoder;
        // A video given as a photo gets an empty entry, so it has no video of its own.
        QCOMPARE(FindLiveVideos({Local(work.filePath("IMG_0001.MOV"))}, decoder.handle()), QList<QByteArray>{""});
    }
};

QTEST_GUILESS_MAIN(TestLivePhotos)
#include "tst_livephotos.moc"
