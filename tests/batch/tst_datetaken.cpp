// The date a photo was taken, read from its boxes, against exiftool's reading of the
// same photos. The ways a date is stored or broken are the library's tests.
#include "batch/DateTaken.h"
#include "convert/DecoderLibrary.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QDirIterator>
#include <QTest>

class DateTakenTest : public QObject
{
    Q_OBJECT

    DecoderLibrary m_decoder;

private slots:
    void initTestCase() { REQUIRE_TEST_PHOTOS(); }

    // Every test photo: the date exiftool reads from its EXIF, or none when it has none.
    void fromRealPhotos_data()
    {
        QTest::addColumn<QString>("path");
        QDirIterator files(kTestPhotos, {"*.heic", "*.HEIC", "*.hif", "*.heif"}, QDir::Files,
                           QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths << files.next();
        paths.sort();
        for (const QString &path : paths)
            QTest::newRow(qPrintable(path.mid(kTestPhotos.size()))) << path;
    }
    void fromRealPhotos()
    {
        QFETCH(QString, path);
        const QJsonObject tags = ExifTool(path);
        const auto date = [&tags](const char *tag) {
            return QDateTime::fromString(tags.value(QLatin1String(tag)).toString(),
                                         QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        };
        // When it was taken, else (no such date, or one like 2018:00:07) when it was last changed.
        QDateTime reference = date("EXIF:DateTimeOriginal");
        if (!reference.isValid())
            reference = date("EXIF:ModifyDate");
        const QDateTime taken = DateTaken(m_decoder.handle(), path);
        QCOMPARE(taken.isValid() ? taken.toString(Qt::ISODate) : QString(),
                 reference.isValid() ? reference.toString(Qt::ISODate) : QString());
    }
};

QTEST_GUILESS_MAIN(DateTakenTest)
#include "tst_datetaken.moc"
