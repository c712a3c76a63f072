// The conversion call the single-photo page uses from its preview thread: everything it
// acts on comes in as arguments.
#include "app/Option.h"
#include "convert/PhotoConversion.h"
#include "corvex/api/corvex.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TestPhotos.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

const QString kPhotos = kTestPhotos;
const QString kWithExif = kPhotos + QStringLiteral("oiio/IMG_7702_small.heic");

QByteArray Local(const QString &path)
{
    return QFile::encodeName(path);
}

// A JPEG as the preview makes it: the core's conversion at these settings alone.
bool PhotoToJpeg(uint32_t decoder, const QByteArray &photo, const QByteArray &output, int quality, bool keepExif)
{
    ConvertSettings settings;
    settings.quality = quality;
    settings.keepExif = keepExif;
    return ConvertPhoto(decoder, photo, output, settings).Converted();
}

bool HasExif(const QString &jpeg)
{
    QFile file(jpeg);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray("Exif\0\0", 6));
}

} // namespace

class TestPhotoToJpeg : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<Option> option;
    std::unique_ptr<QTemporaryDir> work;

    QString Path(const QString &name) const { return work->filePath(name); }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_PHOTOS();
        QVERIFY(home.isValid());
        UseTemporaryHome(home);
        option = std::make_unique<Option>();
        theOption = option.get();
    }

    void cleanupTestCase()
    {
        theOption = nullptr;
        option.reset();
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    // The EXIF choice is the argument's, whatever the context and the decoder handle say,
    // and neither of them is changed.
    void exifChoiceIsTheArgument_data()
    {
        QTest::addColumn<bool>("keepExif");
        QTest::newRow("kept") << true;
        QTest::newRow("dropped") << false;
    }
    void exifChoiceIsTheArgument()
    {
        QFETCH(bool, keepExif);
        theOption->exif = !keepExif;
        corvexlib_setKeepExif(theOption->decoderHandle, keepExif ? 0 : 1);
        QVERIFY(PhotoToJpeg(theOption->decoderHandle, Local(kWithExif), Local(Path("out.jpg")), 90, keepExif));
        QCOMPARE(HasExif(Path("out.jpg")), keepExif);
        QCOMPARE(theOption->exif, !keepExif);
        // The handle still holds its own setting for callers that use it.
        QVERIFY(corvexlib_decodeHeic(theOption->decoderHandle, Local(kWithExif).constData(),
                                     Local(Path("handle.jpg")).constData(), 90)
                & 0xFF);
        QCOMPARE(HasExif(Path("handle.jpg")), !keepExif);
        corvexlib_setKeepExif(theOption->decoderHandle, 1);
    }

    // The quality is clamped for the decoder library, but the context's is left alone.
    void qualityIsTheArgument_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("zero") << 0;
        QTest::newRow("above") << 250;
    }
    void qualityIsTheArgument()
    {
        QFETCH(int, quality);
        theOption->quality = 42;
        QVERIFY(PhotoToJpeg(theOption->decoderHandle, Local(kPhotos + "libheif/example.heic"), Local(Path("out.jpg")),
                            quality, true));
        QCOMPARE(QImageReader(Path("out.jpg")).size(), QSize(1280, 854));
        QCOMPARE(theOption->quality, 42);
    }

    void failureWritesNothing()
    {
        QFile broken(Path("broken.heic"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a photo") > 0);
        broken.close();
        QVERIFY(!PhotoToJpeg(theOption->decoderHandle, Local(Path("broken.heic")), Local(Path("out.jpg")), 90, true));
        QVERIFY(!QFileInfo::exists(Path("out.jpg")));
    }

    // Conversions on several threads with different choices each get their own.
    void concurrentConversionsKeepTheirOwnChoice()
    {
        QList<QFuture<bool>> runs;
        for (int i = 0; i < 6; ++i) {
            const QByteArray output = Local(Path(QStringLiteral("out%1.jpg").arg(i)));
            const uint32_t handle = theOption->decoderHandle;
            runs << QtConcurrent::run(
                [handle, output, i] { return PhotoToJpeg(handle, Local(kWithExif), output, 50 + i, i % 2 == 0); });
        }
        for (int i = 0; i < runs.size(); ++i) {
            QVERIFY(runs[i].result());
            QCOMPARE(HasExif(Path(QStringLiteral("out%1.jpg").arg(i))), i % 2 == 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestPhotoToJpeg)
#include "tst_photo_to_jpeg.moc"
