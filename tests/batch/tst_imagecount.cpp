// The batch list's "N images" under the name of a file of several top-level images, read
// off the painting thread: shown once read, in the language's words, never for one image.
#include "batch/BatchFileModel.h"
#include "convert/DecoderLibrary.h"
#include "tests/support/TestPhotos.h"

#include <QSignalSpy>
#include <QTest>

class ImageCountTest : public QObject
{
    Q_OBJECT

    DecoderLibrary m_decoder;

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }

    void shownUnderTheName_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sequence") << "heic2any/14.heic" << 4 << "14.heic\n4 Bilder";
        QTest::newRow("collection") << "pillow_heif/zPug_3.heic" << 3 << "zPug_3.heic\n3 Bilder";
        QTest::newRow("stereo pair") << "pillow_heif/spatial_photo.heic" << 2 << "spatial_photo.heic\n2 Bilder";
        QTest::newRow("one image") << "pillow_heif/pug.heic" << 1 << "pug.heic";
        QTest::newRow("not a photo") << "../README.md" << 0 << "README.md";
    }

    void shownUnderTheName()
    {
        QFETCH(QString, photo);
        QFETCH(int, count);
        QFETCH(QString, shown);
        BatchFileModel model(m_decoder.handle());
        model.SetImageCountText(QStringLiteral("%1 Bilder"));
        model.Append({BatchFileModel::RowForFile(kTestPhotos + photo)});
        const QModelIndex name = model.index(0, BatchFileModel::NameColumn);
        // Not read yet: the name alone, while the file is read elsewhere.
        QCOMPARE(model.data(name).toString(), QFileInfo(photo).fileName());
        QCOMPARE(model.ImageCount(0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.ImageCount(0), count, 60000);
        QCOMPARE(model.data(name).toString(), shown);
    }

    // The row is repainted when a count of several arrives.
    void rowToldWhenRead()
    {
        BatchFileModel model(m_decoder.handle());
        model.Append({BatchFileModel::RowForFile(kTestPhotos + "pillow_heif/zPug_3.heic")});
        QSignalSpy changed(&model, &BatchFileModel::dataChanged);
        model.data(model.index(0, BatchFileModel::NameColumn));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 60000);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(model.data(model.index(0, BatchFileModel::NameColumn)).toString(),
                 QStringLiteral("zPug_3.heic\n3 images"));
    }
};

QTEST_MAIN(ImageCountTest)
#include "tst_imagecount.moc"
