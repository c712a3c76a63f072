/*
 * Exercises photo conversion against real files in a temporary home: output naming and planning,
 * picture loading, and conversion through both the imaging path (pictures Qt can read, though
 * named .heic) and the decoder library. initTestCase checks the sample photos and the context
 * once, and init gives each test a fresh work folder with default settings aimed at it, so tests
 * may change settings freely. ToFile names its output as a batch would, while ToJpeg forces JPEG
 * at a chosen path; both go through ConvertPhoto with the one shared decoder handle. Many tests
 * compare the work folder's entries before and after a conversion, so any stray temporary or
 * partial output fails them.
 */
#include "app/Option.h"
#include "convert/DecoderLibrary.h"
#include "convert/FileNames.h"
#include "convert/OutputNames.h"
#include "convert/OutputPlan.h"
#include "convert/PhotoConversion.h"
#include "convert/PictureFile.h"
#include "tests/convert/Fixtures.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Fixtures;

namespace {

// Joined directly to names such as "libheif/example.heic", with no separator added in between.
const QString kPhotos = kTestPhotos;

} // namespace

// One decoder and one settings object serve all tests, while the work folder is replaced in init,
// so nothing written by one test or data row is seen by the next.
class TestConversion : public QObject
{
    Q_OBJECT

    ContextUnderTemporaryHome context;
    // Its handle goes to every ConvertPhoto and PhotoPageJpeg call, so one decoder serves every
    // test in turn.
    DecoderLibrary decoder;
    // Reset in init to defaults with outputDir at the work folder; tests then change format,
    // quality and keepExif before converting.
    ConvertSettings settings;
    // Held by pointer so init can replace it; the previous temporary folder is removed when its
    // QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> work;

    // Valid only after init has made work; places a bare name inside the work folder.
    QString Path(const QString &name) const { return work->filePath(name); }

    // The photo at the settings into a file named after it in the work folder, as a batch
    // names it.
    bool ToFile(const QString &photo)
    {
        // WithExtension gives a bare file name, e.g. Path("IMG_1.heic") with PNG settings gives
        // "IMG_1.png", which Path then puts back in the work folder.
        const QByteArray output =
            Local(Path(QString::fromUtf8(WithExtension(Local(photo), ExtensionOf(settings.format)))));
        // Only whether the outcome counts as converted is returned; the output name is fixed
        // above, not planned against other photos of a batch.
        return ConvertPhoto(decoder.handle(), Local(photo), output, settings).Converted();
    }
    bool ToJpeg(const QString &photo, const QString &output)
    {
        // A copy, so the fixture's format stays as set; malformedInputFails relies on this when it
        // calls ToFile after ToJpeg.
        ConvertSettings jpeg = settings;
        jpeg.format = OutputFormat::Jpeg;
        return ConvertPhoto(decoder.handle(), Local(photo), Local(output), jpeg).Converted();
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        // A failed check in initTestCase stops the whole test case, so no test runs without the
        // shared context.
        QVERIFY(context.isValid());
    }

    void init()
    {
        // init runs before every test function and every data row, so each gets its own empty
        // folder.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        // Defaults are restored first and the output folder set after, so no choice of an earlier
        // test leaks into this one.
        settings = ConvertSettings();
        settings.outputDir = Local(work->path());
    }

    // ---- Output naming ---------------------------------------------------------------

    void outputNames_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("jpegName");
        QTest::addColumn<QByteArray>("pdfName");
        // Only the last extension is replaced and its letter case does not matter; the folder part
        // is dropped from the name.
        QTest::newRow("upper-case-extension")
            << QByteArray("/photos/IMG_0001.HEIC") << QByteArray("IMG_0001.jpg") << QByteArray("IMG_0001.pdf");
        QTest::newRow("only-last-extension") << QByteArray("/photos/holiday.2023.heic")
                                             << QByteArray("holiday.2023.jpg") << QByteArray("holiday.2023.pdf");
        // A dot in a folder name is no extension: the file name has none, so the new one is simply
        // appended.
        QTest::newRow("dot-in-folder-only")
            << QByteArray("/my.folder/scan") << QByteArray("scan.jpg") << QByteArray("scan.pdf");
        QTest::newRow("bare-name") << QByteArray("a.heic") << QByteArray("a.jpg") << QByteArray("a.pdf");
        // Multibyte UTF-8 names pass through byte for byte, and the folder is still stripped.
        QTest::newRow("utf8-name") << QByteArray("/f\xC3\xB6to/\xC3\xA9t\xC3\xA9.heic")
                                   << QByteArray("\xC3\xA9t\xC3\xA9.jpg") << QByteArray("\xC3\xA9t\xC3\xA9.pdf");
    }
    void outputNames()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, jpegName);
        QFETCH(QByteArray, pdfName);
        // JpegName on the global option and WithExtension must agree on the stem, one adding .jpg
        // and the other .pdf.
        QCOMPARE(theOption->JpegName(input), jpegName);
        QCOMPARE(WithExtension(input, ".pdf"), pdfName);
    }

    void outputPaths_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("folder") << QByteArray("/out") << QByteArray("IMG_0001.jpg") << QByteArray("/out/IMG_0001.jpg");
        // A trailing separator on the folder is not doubled.
        QTest::newRow("trailing-separator")
            << QByteArray("/out/") << QByteArray("IMG_0001.jpg") << QByteArray("/out/IMG_0001.jpg");
        QTest::newRow("root") << QByteArray("/") << QByteArray("IMG_0001.jpg") << QByteArray("/IMG_0001.jpg");
        // An empty folder gives a path at the root, the same result as "/".
        QTest::newRow("empty-folder") << QByteArray() << QByteArray("IMG_0001.jpg") << QByteArray("/IMG_0001.jpg");
    }
    void outputPaths()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, path);
        // OutputPath is called without an instance, so it depends only on its two arguments.
        QCOMPARE(Option::OutputPath(folder, name), path);
    }

    // The names a batch hands out, in batch order.
    void batchOutputNames_data()
    {
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<QByteArrayList>("photos");
        QTest::addColumn<QByteArrayList>("names");
        QTest::newRow("different-names") << QByteArray(".jpg") << QByteArrayList({"/p/a.heic", "/p/b.heic"})
                                         << QByteArrayList({"a.jpg", "b.jpg"});
        // The same file name from two folders: the later one gets " (2)" before the extension, in
        // batch order.
        QTest::newRow("two-folders") << QByteArray(".png")
                                     << QByteArrayList({"/d/100APPLE/IMG_0001.HEIC", "/d/101APPLE/IMG_0001.HEIC"})
                                     << QByteArrayList({"IMG_0001.png", "IMG_0001 (2).png"});
        QTest::newRow("three-folders") << QByteArray(".pdf")
                                       << QByteArrayList({"/a/IMG_0001.HEIC", "/b/IMG_0001.HEIC", "/c/IMG_0001.HEIC"})
                                       << QByteArrayList({"IMG_0001.pdf", "IMG_0001 (2).pdf", "IMG_0001 (3).pdf"});
        // The third photo's own name "IMG_0001 (2)" is already handed out, so it is numbered on
        // top of its name rather than becoming "(3)".
        QTest::newRow("own-name-taken-by-the-batch")
            << QByteArray(".jpg") << QByteArrayList({"/a/IMG_0001.HEIC", "/b/IMG_0001.HEIC", "/c/IMG_0001 (2).HEIC"})
            << QByteArrayList({"IMG_0001.jpg", "IMG_0001 (2).jpg", "IMG_0001 (2) (2).jpg"});
        // Order decides: the numbered photo keeps its name when it comes first, and the later
        // duplicate skips the taken "(2)" and gets "(3)".
        QTest::newRow("numbered-name-first")
            << QByteArray(".jpg") << QByteArrayList({"/c/IMG_0001 (2).HEIC", "/a/IMG_0001.HEIC", "/b/IMG_0001.HEIC"})
            << QByteArrayList({"IMG_0001 (2).jpg", "IMG_0001.jpg", "IMG_0001 (3).jpg"});
        // Memory cards' FAT and exFAT would put these two in one file.
        QTest::newRow("letter-case") << QByteArray(".jpg") << QByteArrayList({"/a/img_0001.heic", "/b/IMG_0001.HEIC"})
                                     << QByteArrayList({"img_0001.jpg", "IMG_0001 (2).jpg"});
        // Letter case is folded beyond ASCII too: the two spellings count as one name, so the
        // second is numbered.
        QTest::newRow("letter-case-beyond-ascii")
            << QByteArray(".jpg") << QByteArrayList({"/a/\xC3\x89t\xC3\xA9.heic", "/b/\xC3\xA9T\xC3\x89.HEIF"})
            << QByteArrayList({"\xC3\x89t\xC3\xA9.jpg", "\xC3\xA9T\xC3\x89 (2).jpg"});
        // Names that are not valid UTF-8 are still compared and numbered as they are.
        QTest::newRow("latin1-bytes") << QByteArray(".jpg") << QByteArrayList({"/a/caf\xE9.heic", "/b/caf\xE9.HIF"})
                                      << QByteArrayList({"caf\xE9.jpg", "caf\xE9 (2).jpg"});
        // A photo without extension and ones ending .heic or .HEIC share the stem "scan", so all
        // three compete for scan.jpg.
        QTest::newRow("same-stem-other-extension")
            << QByteArray(".jpg") << QByteArrayList({"/a/scan", "/a/scan.heic", "/a/scan.HEIC"})
            << QByteArrayList({"scan.jpg", "scan (2).jpg", "scan (3).jpg"});
        // Listing one photo twice still gives two outputs, the second numbered.
        QTest::newRow("same-photo-twice") << QByteArray(".jpg") << QByteArrayList({"/a/x.heic", "/a/x.heic"})
                                          << QByteArrayList({"x.jpg", "x (2).jpg"});
    }
    void batchOutputNames()
    {
        QFETCH(QByteArray, extension);
        QFETCH(QByteArrayList, photos);
        QFETCH(QByteArrayList, names);
        // Every expected name is prefixed with the same folder given to OutputNames below.
        QByteArrayList expected;
        for (const QByteArray &name : names)
            expected.append("/out/" + name);

        // Names are handed out one at a time and each is remembered, which is what numbers the
        // later duplicates.
        OutputNames oneByOne("/out/", extension);
        QByteArrayList handedOut;
        for (const QByteArray &photo : photos)
            handedOut.append(oneByOne.Next(photo));
        QCOMPARE(handedOut, expected);

        // A whole batch's plan into one folder hands out the same names.
        ConvertSettings batch;
        // Only .png and .pdf are told apart; any other extension in the rows is planned as JPEG,
        // and .pdf as one PDF per photo.
        batch.format = extension == ".png"   ? OutputFormat::Png
                       : extension == ".pdf" ? OutputFormat::PdfEach
                                             : OutputFormat::Jpeg;
        batch.outputDir = "/out";
        // PlanOutputs gets "/out" without the trailing separator OutputNames got, and both must
        // give the same full paths.
        QCOMPARE(PlanOutputs(photos, batch), expected);
    }

    // Photos added from a folder keep their place below it under the output folder.
    void folderTreeOutputs_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("outputDir");
        QTest::addColumn<QByteArrayList>("addedFrom");
        QTest::addColumn<QByteArrayList>("expected");
        // One added-from folder per photo below; the trailing separator of the second and the
        // empty fourth entry are part of what is tested.
        const QByteArrayList fromCard = {"/card", "/card/", "/card", ""};
        // A photo keeps its path below the folder it was added from; the last, added from no
        // folder, lands flat in the output folder, clashes with the first and gets "(2)".
        QTest::newRow("mirrored") << 0 << QByteArray("/out") << fromCard
                                  << QByteArrayList{"/out/IMG_1.jpg", "/out/2024/IMG_1.jpg", "/out/2024/05/IMG_1.jpg",
                                                    "/out/IMG_1 (2).jpg"};
        QTest::newRow("each-pdf") << 3 << QByteArray("/out/") << fromCard
                                  << QByteArrayList{"/out/IMG_1.pdf", "/out/2024/IMG_1.pdf", "/out/2024/05/IMG_1.pdf",
                                                    "/out/IMG_1 (2).pdf"};
        // A single PDF maps every photo to the same file, and no number is added for the repeats.
        QTest::newRow("one-pdf-is-one-file")
            << 2 << QByteArray("/out") << fromCard << QByteArrayList(4, "/out/IMG_1.pdf");
        // With no output folder each output goes beside its photo, so the one in /else clashes
        // with nothing.
        QTest::newRow("beside-each-photo")
            << 0 << QByteArray() << fromCard
            << QByteArrayList{"/card/IMG_1.jpg", "/card/2024/IMG_1.jpg", "/card/2024/05/IMG_1.jpg", "/else/IMG_1.jpg"};
        // Photos above or outside the folder they were added from land flat and are numbered in
        // turn, while the one below it keeps its subfolder "05".
        QTest::newRow("photo-outside-its-folder")
            << 0 << QByteArray("/out") << QByteArrayList{"/card/2024", "/card/2024", "/card/2024", "/card/2024"}
            << QByteArrayList{"/out/IMG_1.jpg", "/out/IMG_1 (2).jpg", "/out/05/IMG_1.jpg", "/out/IMG_1 (3).jpg"};
    }
    void folderTreeOutputs()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, outputDir);
        QFETCH(QByteArrayList, addedFrom);
        QFETCH(QByteArrayList, expected);
        ConvertSettings tree;
        tree.format = OutputFormat(format);
        tree.outputDir = outputDir;
        tree.keepFolderTree = true;
        const QByteArrayList photos = {"/card/IMG_1.heic", "/card/2024/IMG_1.HEIC", "/card/2024/05/IMG_1.heic",
                                       "/else/IMG_1.heic"};
        // The addedFrom list lines up with the photos by position, one entry each.
        QCOMPARE(PlanOutputs(photos, tree, addedFrom), expected);
    }

    // An output never takes the name of a photo of the batch in its folder: an AVIF made
    // beside an AVIF photo would replace the photo it is made from.
    void sourcesNeverReplaced_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("outputDir");
        QTest::addColumn<QByteArrayList>("photos");
        QTest::addColumn<QByteArrayList>("expected");
        const int avif = int(OutputFormat::Avif);
        // With no output folder the AVIF would be written over the photo itself, so it is numbered
        // instead.
        QTest::newRow("avif-beside-itself")
            << avif << QByteArray() << QByteArrayList{"/a/x.avif"} << QByteArrayList{"/a/x (2).avif"};
        // The clash is found whatever the letter case, and the output keeps a lower-case
        // extension.
        QTest::newRow("other-letter-case")
            << avif << QByteArray() << QByteArrayList{"/a/X.AVIF"} << QByteArrayList{"/a/X (2).avif"};
        // Naming the photo's own folder as output folder is treated like giving none.
        QTest::newRow("into-the-photos-folder")
            << avif << QByteArray("/a/") << QByteArrayList{"/a/x.avif"} << QByteArrayList{"/a/x (2).avif"};
        QTest::newRow("another-folder") << avif << QByteArray("/out") << QByteArrayList{"/a/x.avif"}
                                        << QByteArrayList{"/out/x.avif"};
        // The AVIF photo listed after a HEIC of the same name is kept all the same.
        QTest::newRow("heic-before-its-avif-twin") << avif << QByteArray() << QByteArrayList{"/a/x.heic", "/a/x.avif"}
                                                   << QByteArrayList{"/a/x (2).avif", "/a/x (3).avif"};
        // A source blocks names only in its own folder: /a/x.avif is free for the HEIC, while the
        // AVIF in /b is numbered around itself.
        QTest::newRow("twin-in-another-folder") << avif << QByteArray() << QByteArrayList{"/a/x.heic", "/b/x.avif"}
                                                << QByteArrayList{"/a/x.avif", "/b/x (2).avif"};
        // A JPEG beside a HEIC collides with nothing, so the plain name stays.
        QTest::newRow("jpeg-as-before") << int(OutputFormat::Jpeg) << QByteArray() << QByteArrayList{"/a/x.heic"}
                                        << QByteArrayList{"/a/x.jpg"};
    }
    void sourcesNeverReplaced()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, outputDir);
        QFETCH(QByteArrayList, photos);
        QFETCH(QByteArrayList, expected);
        // This local settings hides the fixture's, so the work folder from init plays no part
        // here.
        ConvertSettings settings;
        settings.format = OutputFormat(format);
        settings.outputDir = outputDir;
        QCOMPARE(PlanOutputs(photos, settings), expected);
    }

    void isHeicFile_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("heic");
        QTest::newRow("lower") << QByteArray("/p/a.heic") << true;
        QTest::newRow("upper") << QByteArray("/p/a.HEIC") << true;
        QTest::newRow("mixed") << QByteArray("/p/a.Heic") << true;
        QTest::newRow("heif") << QByteArray("/p/a.heif") << true;
        // .heif, .hif and .avif count as well, in any letter case.
        QTest::newRow("camera-hif") << QByteArray("/p/DSC00001.HIF") << true;
        QTest::newRow("avif") << QByteArray("/p/a.AVIF") << true;
        // .heics is a different extension, not matched by its prefix.
        QTest::newRow("heics-sequence") << QByteArray("/p/a.heics") << false;
        QTest::newRow("jpg") << QByteArray("/p/a.jpg") << false;
        // Only the file name's last extension counts: a .heic folder above, a .jpg after .heic or
        // a bare name "heic" are all rejected.
        QTest::newRow("double-extension") << QByteArray("/p/photo.heic.jpg") << false;
        QTest::newRow("folder-named-heic") << QByteArray("/p/x.heic/scan") << false;
        QTest::newRow("no-extension") << QByteArray("/p/heic") << false;
    }
    void isHeicFile()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, heic);
        QCOMPARE(theOption->IsHeicFile(path), heic);
    }

    // ---- Pictures ------------------------------------------------------------------

    void loadPictureFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: not created as a file
        QTest::addColumn<bool>("returned");
        QTest::addColumn<QSize>("size");
        QTest::newRow("jpeg") << "p.heic" << Jpeg(QSize(40, 20)) << true << QSize(40, 20);
        // An empty file gives no picture at all, the same as a missing one.
        QTest::newRow("empty-file") << "e.heic" << QByteArray("") << false << QSize();
        QTest::newRow("missing") << "m.heic" << QByteArray() << false << QSize();
        // Unreadable bytes still give a picture object, but a null one with width and height 0.
        QTest::newRow("undecodable") << "u.heic" << QByteArray("not a picture at all") << true << QSize(0, 0);
    }
    void loadPictureFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, returned);
        QFETCH(QSize, size);
        // A null QByteArray leaves the file uncreated, while QByteArray("") is empty but not null,
        // so the empty-file row is still written.
        if (!content.isNull())
            QVERIFY(WriteFile(Path(name), content));
        const std::unique_ptr<QImage> picture = ReadPictureFile(Path(name));
        // Compared as a bool, so each row states only whether a picture came back.
        QCOMPARE(picture != nullptr, returned);
        if (picture)
            QCOMPARE(QSize(picture->width(), picture->height()), size);
    }

    // ---- Which path a photo takes ------------------------------------------------------

    void imagingPathForPicturesNamedHeic_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("jpeg-named-heic") << Jpeg(QSize(64, 48));
        QTest::newRow("png-named-heic") << Png(QSize(64, 48));
    }
    void imagingPathForPicturesNamedHeic()
    {
        QFETCH(QByteArray, content);
        QVERIFY(WriteFile(Path("in.heic"), content));
        // A quality outside 1..100 must not stop the imaging path from writing its JPEG.
        settings.quality = 0;
        QVERIFY(ToJpeg(Path("in.heic"), Path("out.jpg")));
        QImageReader reader(Path("out.jpg"));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // A PNG in must come out as a JPEG of the same 64x48 size.
        QCOMPARE(reader.size(), QSize(64, 48));
        // Exactly the input and the output remain, so no temporary file is left behind.
        QCOMPARE(Entries(work->path()), QStringList({"in.heic", "out.jpg"}));
    }

    // A phone JPEG keeps its rotation in EXIF; the output stands upright, and its colour
    // profile goes with it.
    void imagingPathTurnsUprightAndKeepsProfile()
    {
        // Orientation 6 on a 40x20 picture means it stands 20x40 once turned upright.
        const QByteArray source = WithExifOrientation(Jpeg(QSize(40, 20), 72, QColorSpace::DisplayP3), 6);
        QVERIFY(WriteFile(Path("phone.heic"), source));
        QVERIFY(ToJpeg(Path("phone.heic"), Path("out.jpg")));
        QImageReader reader(Path("out.jpg"));
        // Without auto transform the size read is the stored one, proving the pixels were turned
        // and not just tagged.
        reader.setAutoTransform(false);
        const QImage out = reader.read();
        QCOMPARE(out.size(), QSize(20, 40));
        // Turned 90 degrees clockwise: the left (red) half is now on top.
        QVERIFY(qRed(out.pixel(10, 5)) > 200 && qBlue(out.pixel(10, 5)) < 60);
        // The right half, blue, now sits at the bottom.
        QVERIFY(qBlue(out.pixel(10, 35)) > 200 && qRed(out.pixel(10, 35)) < 60);
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }

    // The quality is checked where it is entered; the decoder library keeps what reaches
    // it within 1..100, and nothing writes a kept value back into the context.
    void qualityOutOfRangeIsKeptWithinBounds_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("takenAs");
        // Each row gives the raw quality put on the option and the in-range value it must act
        // like.
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("above") << 250 << 100;
    }
    void qualityOutOfRangeIsKeptWithinBounds()
    {
        QFETCH(int, quality);
        QFETCH(int, takenAs);
        const QString photo = kPhotos + "libheif/example.heic";
        // A reference JPEG is made through ConvertPhoto with the in-range quality.
        settings.quality = takenAs;
        QVERIFY(ToJpeg(photo, Path("bound.jpg")));
        // The raw value goes straight into the global option, past the checks made where it is
        // entered.
        theOption->quality = quality;
        QVERIFY(theOption->DecodeToJpeg(Local(photo), Local(Path("out.jpg"))));
        QCOMPARE(theOption->quality, quality);
        // Byte-equal files show 0 and -5 act as 1, and 250 as 100.
        QCOMPARE(ReadFile(Path("out.jpg")), ReadFile(Path("bound.jpg")));
    }

    void decoderPathCarriesTheExifChoice_data()
    {
        QTest::addColumn<bool>("exif");
        QTest::newRow("kept") << true;
        QTest::newRow("dropped") << false;
    }
    void decoderPathCarriesTheExifChoice()
    {
        QFETCH(bool, exif);
        settings.keepExif = exif;
        QVERIFY(ToJpeg(kPhotos + "oiio/IMG_7702_small.heic", Path("out.jpg")));
        const QByteArray jpeg = ReadFile(Path("out.jpg"));
        // The size 6 is needed so the two NUL bytes are part of the header searched for.
        QCOMPARE(jpeg.contains(QByteArray("Exif\0\0", 6)), exif);
    }

    // The JPEG for a PDF page is made in memory, by either path, and no file appears.
    void jpegBytesForPdfPages_data()
    {
        QTest::addColumn<QString>("input"); // relative to the work folder unless it starts with "../"
        QTest::addColumn<QSize>("size");
        // A JPEG named .heic takes the imaging path; a real HEIC photo goes through the decoder
        // library.
        QTest::newRow("imaging-path") << "picture.heic" << QSize(64, 48);
        QTest::newRow("decoder-library") << kPhotos + "oiio/IMG_7702_small.heic" << QSize(512, 300);
        // An invalid size marks a row expected to fail.
        QTest::newRow("malformed") << kPhotos + "pillow_heif/corrupted.heic" << QSize();
    }
    void jpegBytesForPdfPages()
    {
        QFETCH(QString, input);
        QFETCH(QSize, size);
        // Written in every row, so the entry check below always expects it.
        QVERIFY(WriteFile(Path("picture.heic"), Jpeg(QSize(64, 48))));
        const QString inputPath = input.startsWith("../") ? input : Path(input);
        QByteArray jpeg;
        // The page must convert exactly when the row gives a valid size.
        QCOMPARE(PhotoPageJpeg(decoder.handle(), Local(inputPath), settings, &jpeg).Converted(), size.isValid());
        // Only the input remains: the JPEG lives in the byte array alone.
        QCOMPARE(Entries(work->path()), QStringList({"picture.heic"}));
        if (!size.isValid())
            return;
        // Read back from memory to check its format and decoded size.
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), size);
    }

    // ---- Malformed input ---------------------------------------------------------------

    void malformedInputFails_data()
    {
        QTest::addColumn<QString>("input"); // relative to the work folder unless it starts with "../"
        QTest::newRow("empty-file") << "empty.heic";
        QTest::newRow("missing-file") << "missing.heic";
        // A folder bearing a photo's name must fail like a missing file.
        QTest::newRow("directory") << "folder.heic";
        QTest::newRow("garbage") << "garbage.heic";
        QTest::newRow("truncated-photo") << kPhotos + "pillow_heif/truncated.heic";
        QTest::newRow("corrupted-photo") << kPhotos + "pillow_heif/corrupted.heic";
        QTest::newRow("fuzzed-photo")
            << kPhotos + "libheif/clusterfuzz-testcase-minimized-file-fuzzer-5120279175102464.heic";
    }
    void malformedInputFails()
    {
        QFETCH(QString, input);
        QVERIFY(WriteFile(Path("empty.heic"), QByteArray("")));
        // 5000 copies of one byte, with no picture header.
        QVERIFY(WriteFile(Path("garbage.heic"), QByteArray(5000, '\x5A')));
        QVERIFY(QDir(work->path()).mkdir("folder.heic"));
        // Taken after the fixtures are made, so any file a failed conversion leaves is caught.
        const QStringList before = Entries(work->path());
        const QString inputPath = input.startsWith("../") ? input : Path(input);

        // The JPEG path and then the PNG file path must each fail without leaving a file.
        QVERIFY(!ToJpeg(inputPath, Path("out.jpg")));
        QCOMPARE(Entries(work->path()), before);

        settings.format = OutputFormat::Png;
        QVERIFY(!ToFile(inputPath));
        QCOMPARE(Entries(work->path()), before);
    }

    // ---- The PNG step ----------------------------------------------------------------

    // Only the PNG remains, and a file of the user's named like the JPEG is left alone.
    void pngLeavesOnlyThePng()
    {
        QVERIFY(WriteFile(Path("IMG_1.heic"), Jpeg(QSize(64, 48), 72, QColorSpace::DisplayP3)));
        // A file holding the name the JPEG step would use, to show the PNG step neither needs nor
        // touches it.
        QVERIFY(WriteFile(Path("IMG_1.jpg"), "the user's own file"));
        // Format 1 writes .png, as the expected entries show.
        settings.format = OutputFormat(1);
        QVERIFY(ToFile(Path("IMG_1.heic")));
        QCOMPARE(Entries(work->path()), QStringList({"IMG_1.heic", "IMG_1.jpg", "IMG_1.png"}));
        QCOMPARE(ReadFile(Path("IMG_1.jpg")), QByteArray("the user's own file"));
        QImageReader reader(Path("IMG_1.png"));
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage png = reader.read();
        QCOMPARE(png.size(), QSize(64, 48));
        // The Display P3 profile of the input survives into the PNG.
        QCOMPARE(png.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }

    void pngFromRealPhotoKeepsItsProfile()
    {
        const QString photo = Path("IMG_7702_small.heic");
        QVERIFY(QFile::copy(kPhotos + "oiio/IMG_7702_small.heic", photo));
        settings.format = OutputFormat(1);
        QVERIFY(ToFile(photo));
        QCOMPARE(Entries(work->path()), QStringList({"IMG_7702_small.heic", "IMG_7702_small.png"}));
        const QImage png(Path("IMG_7702_small.png"));
        QCOMPARE(png.size(), QSize(512, 300));
        // Only validity is checked, since the profile comes from the photo itself.
        QVERIFY(png.colorSpace().isValid());
    }

    // A picture named .heic keeps its EXIF block in either format when asked, with the
    // Orientation made 1 as the picture is written upright.
    void imagingPathCarriesTheExifChoice_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("exif");
        // Format 0 writes .jpg and format 1 .png, as the output name below shows.
        QTest::newRow("jpeg-kept") << 0 << true;
        QTest::newRow("jpeg-dropped") << 0 << false;
        QTest::newRow("png-kept") << 1 << true;
        QTest::newRow("png-dropped") << 1 << false;
    }
    void imagingPathCarriesTheExifChoice()
    {
        QFETCH(int, format);
        QFETCH(bool, exif);
        QVERIFY(WriteFile(Path("phone.heic"), WithExifOrientation(Jpeg(QSize(40, 20)), 6)));
        settings.format = OutputFormat(format);
        settings.keepExif = exif;
        QVERIFY(ToFile(Path("phone.heic")));
        const QString output = Path(format == 0 ? "phone.jpg" : "phone.png");
        QCOMPARE(Entries(work->path()), QStringList({"phone.heic", QFileInfo(output).fileName()}));
        QImageReader reader(output);
        reader.setAutoTransform(false);
        // Read with auto transform off, so 20x40 shows the pixels themselves were turned.
        QCOMPARE(reader.size(), QSize(20, 40));
        const QJsonObject tags = ExifTool(output);
        QVERIFY(!tags.isEmpty());
        // Any warning text is printed on failure, so a malformed EXIF block shows why.
        QVERIFY2(!tags.contains("ExifTool:Warning"), qPrintable(tags.value("ExifTool:Warning").toString()));
        // The tag is present only when kept, and then it is 1 since the pixels already stand
        // upright.
        QCOMPARE(tags.contains("EXIF:Orientation"), exif);
        if (exif)
            QCOMPARE(tags.value("EXIF:Orientation").toInt(), 1);
    }

    // A PNG comes straight from the decoded photo: the same pixels whatever the JPEG
    // quality, no intermediate JPEG, and the EXIF block as the choice says.
    void pngFromPhotoIgnoresQuality_data()
    {
        QTest::addColumn<bool>("exif");
        QTest::newRow("exif-kept") << true;
        QTest::newRow("exif-dropped") << false;
    }
    void pngFromPhotoIgnoresQuality()
    {
        QFETCH(bool, exif);
        const QString photo = Path("IMG_7702_small.heic");
        QVERIFY(QFile::copy(kPhotos + "oiio/IMG_7702_small.heic", photo));
        settings.format = OutputFormat(1);
        settings.keepExif = exif;
        settings.quality = 5;
        QVERIFY(ToFile(photo));
        const QByteArray low = ReadFile(Path("IMG_7702_small.png"));
        // Qualities 5 and 100 lie far apart, so identical PNG bytes show the quality never reached
        // the PNG.
        settings.quality = 100;
        QVERIFY(ToFile(photo));
        QCOMPARE(ReadFile(Path("IMG_7702_small.png")), low);
        // No intermediate JPEG was left behind by either run.
        QCOMPARE(Entries(work->path()), QStringList({"IMG_7702_small.heic", "IMG_7702_small.png"}));
        // A PNG carries EXIF in its eXIf chunk, so finding the chunk name shows the block was
        // kept.
        QCOMPARE(low.contains("eXIf"), exif);
        const QJsonObject tags = ExifTool(Path("IMG_7702_small.png"));
        // A date tag from the photo proves the real EXIF block was copied, not just a header.
        QCOMPARE(tags.contains("EXIF:DateTimeOriginal"), exif);
    }

    // Phones take 48-megapixel photos; their decoded pixels are far beyond the image
    // reader's default allocation limit, and both formats must still come out.
    void largePhotoConverts_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("output");
        QTest::newRow("jpeg") << 0 << "big.jpg";
        QTest::newRow("png") << 1 << "big.png";
    }

    void largePhotoConverts()
    {
        QFETCH(int, format);
        QFETCH(QString, output);
        // 8064 * 6048 = 48,771,072 pixels, about 48.8 megapixels.
        const QSize size(8064, 6048);
        QVERIFY(WriteFile(Path("big.heic"), Jpeg(size)));
        settings.format = OutputFormat(format);
        QVERIFY(ToFile(Path("big.heic")));
        QCOMPARE(Entries(work->path()), QStringList({"big.heic", output}));
        QImageReader reader(Path(output));
        // The reader takes the size from the header, so the full size is checked without decoding
        // the picture again.
        QCOMPARE(reader.size(), size);
    }

    // A PNG that cannot be written fails the conversion and leaves nothing behind.
    void failedPngSaveLeavesNothing()
    {
        QVERIFY(WriteFile(Path("IMG_1.heic"), Jpeg(QSize(64, 48))));
        QVERIFY(QDir(work->path()).mkdir("IMG_1.png")); // the PNG's name is taken by a folder
        settings.format = OutputFormat(1);
        // Saving over a directory fails, and the conversion must report it.
        QVERIFY(!ToFile(Path("IMG_1.heic")));
        // The folder is still there and nothing else appeared.
        QCOMPARE(Entries(work->path()), QStringList({"IMG_1.heic", "IMG_1.png"}));
        QVERIFY(QFileInfo(Path("IMG_1.png")).isDir());
    }

    // Every output carries the photo's modification time, to the nanosecond: through the
    // imaging path and the decoder library, as JPEG (also as the single page writes it,
    // with DecodeToJpeg alone) and as PNG.
    void outputsCarryThePhotosTime_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("decodeOnly");
        QTest::addColumn<QString>("output");
        // An empty source means a fixture JPEG named .heic for the imaging path; a named source is
        // a real HEIC for the decoder library.
        QTest::newRow("imaging-jpeg") << QString() << 0 << false << "IMG_1.jpg";
        QTest::newRow("imaging-png") << QString() << 1 << false << "IMG_1.png";
        // With decodeOnly, DecodeToJpeg is called directly, so the format column is not used.
        QTest::newRow("imaging-decode-only") << QString() << 1 << true << "single.jpg";
        QTest::newRow("decoder-jpeg") << "oiio/IMG_7702_small.heic" << 0 << false << "IMG_1.jpg";
        QTest::newRow("decoder-png") << "oiio/IMG_7702_small.heic" << 1 << false << "IMG_1.png";
        QTest::newRow("decoder-decode-only") << "libheif/example.heic" << 0 << true << "single.jpg";
    }
    void outputsCarryThePhotosTime()
    {
        QFETCH(QString, source);
        QFETCH(int, format);
        QFETCH(bool, decodeOnly);
        QFETCH(QString, output);
        const QString photo = Path("IMG_1.heic");
        if (source.isEmpty())
            QVERIFY(WriteFile(photo, Jpeg(QSize(32, 24))));
        else
            QVERIFY(QFile::copy(kPhotos + source, photo));
        const qint64 taken = 1557000000123456789; // 4 May 2019, with nanoseconds
        // The sub-second part is nonzero, so an output stamped only to the second or microsecond
        // would not compare equal.
        QVERIFY(SetModificationTimeNs(photo, taken));
        settings.format = OutputFormat(format);
        if (decodeOnly)
            QVERIFY(theOption->DecodeToJpeg(Local(photo), Local(Path(output))));
        else
            QVERIFY(ToFile(photo));
        QCOMPARE(Entries(work->path()), QStringList({"IMG_1.heic", output}));
        // Only the input and its one output remain, and the output's time matches to the
        // nanosecond.
        QCOMPARE(ModificationTimeNs(Path(output)), taken);
    }

    // Unlike the PNG step's care for the user's JPEG, JPEG output takes its planned name even when
    // a file already holds it, replacing that file.
    void jpegFormatReplacesAnExistingOutput()
    {
        QVERIFY(WriteFile(Path("IMG_1.heic"), Jpeg(QSize(64, 48))));
        QVERIFY(WriteFile(Path("IMG_1.jpg"), "older output"));
        QVERIFY(ToFile(Path("IMG_1.heic")));
        // The old text is gone: the file now reads as a 64x48 picture.
        QCOMPARE(QImageReader(Path("IMG_1.jpg")).size(), QSize(64, 48));
        QCOMPARE(Entries(work->path()), QStringList({"IMG_1.heic", "IMG_1.jpg"}));
    }
};

// QTEST_GUILESS_MAIN makes a QCoreApplication and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
