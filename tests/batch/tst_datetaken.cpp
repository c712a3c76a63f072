// The date a photo was taken, read from its boxes, against exiftool's reading of the
// same photos, and on small EXIF blocks that show each way of storing it.
#include "batch/DateTaken.h"
#include "tests/support/ExifTool.h"
#include "tests/support/TestPhotos.h"

#include <QDirIterator>
#include <QTest>

#include <vector>

namespace {

// A TIFF block with IFD0 holding the given ASCII dates: 0x0132 in IFD0, 0x9003 in an EXIF
// directory, either left out when empty.
std::vector<uint8_t> Tiff(bool little, const QByteArray &changed, const QByteArray &original)
{
    std::vector<uint8_t> data;
    const auto u16 = [&](size_t at, uint32_t value) {
        data[at + (little ? 0 : 1)] = uint8_t(value);
        data[at + (little ? 1 : 0)] = uint8_t(value >> 8);
    };
    const auto u32 = [&](size_t at, uint32_t value) {
        u16(at + (little ? 0 : 2), value & 0xFFFF);
        u16(at + (little ? 2 : 0), value >> 16);
    };
    data.resize(200);
    data[0] = data[1] = little ? 'I' : 'M';
    u16(2, 42);
    u32(4, 8);
    const bool hasChanged = !changed.isEmpty();
    const bool hasOriginal = !original.isEmpty();
    const int entries = int(hasChanged) + int(hasOriginal);
    u16(8, uint32_t(entries));
    size_t entry = 10;
    const size_t exifDirectory = 100;
    const size_t changedText = 60;
    const size_t originalText = 130;
    if (hasChanged) {
        u16(entry, 0x0132);
        u16(entry + 2, 2);
        u32(entry + 4, uint32_t(changed.size() + 1));
        u32(entry + 8, uint32_t(changedText));
        std::copy(changed.begin(), changed.end(), data.begin() + long(changedText));
        entry += 12;
    }
    if (hasOriginal) {
        u16(entry, 0x8769);
        u16(entry + 2, 4);
        u32(entry + 4, 1);
        u32(entry + 8, uint32_t(exifDirectory));
        u16(exifDirectory, 1);
        u16(exifDirectory + 2, 0x9003);
        u16(exifDirectory + 4, 2);
        u32(exifDirectory + 6, uint32_t(original.size() + 1));
        u32(exifDirectory + 10, uint32_t(originalText));
        std::copy(original.begin(), original.end(), data.begin() + long(originalText));
    }
    return data;
}

} // namespace

class DateTakenTest : public QObject
{
    Q_OBJECT
private slots:
    void fromExifBlocks_data()
    {
        QTest::addColumn<bool>("little");
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<int>("cut"); // bytes kept, 0 for all
        QTest::addColumn<QString>("expected"); // ISO, empty for none

        QTest::newRow("taken, little-endian")
            << true << QByteArray() << QByteArray("2021:07:06 16:08:14") << 0 << "2021-07-06T16:08:14";
        QTest::newRow("taken, big-endian")
            << false << QByteArray() << QByteArray("2019:01:21 16:10:54") << 0 << "2019-01-21T16:10:54";
        QTest::newRow("taken before the last change")
            << true << QByteArray("2024:01:01 00:00:00") << QByteArray("2020:05:04 18:39:11") << 0
            << "2020-05-04T18:39:11";
        QTest::newRow("only the change date")
            << false << QByteArray("2018:02:05 15:11:44") << QByteArray() << 0 << "2018-02-05T15:11:44";
        QTest::newRow("no date") << true << QByteArray() << QByteArray() << 0 << "";
        QTest::newRow("blank date") << true << QByteArray() << QByteArray("    :  :     :  :  ") << 0 << "";
        QTest::newRow("cut before the date") << true << QByteArray() << QByteArray("2021:07:06 16:08:14") << 140 << "";
        QTest::newRow("cut in the header") << true << QByteArray() << QByteArray("2021:07:06 16:08:14") << 6 << "";
    }
    void fromExifBlocks()
    {
        QFETCH(bool, little);
        QFETCH(QByteArray, changed);
        QFETCH(QByteArray, original);
        QFETCH(int, cut);
        QFETCH(QString, expected);
        const std::vector<uint8_t> tiff = Tiff(little, changed, original);
        const QDateTime taken = ExifDateTaken(tiff.data(), cut > 0 ? size_t(cut) : tiff.size());
        QCOMPARE(taken.isValid() ? taken.toString(Qt::ISODate) : QString(), expected);
    }

    // Every test photo: the date exiftool reads from its EXIF, or none when it has none.
    void fromRealPhotos_data()
    {
        QTest::addColumn<QString>("path");
        const QString missing = TestPhotosMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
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
        const QDateTime taken = DateTaken(path);
        QCOMPARE(taken.isValid() ? taken.toString(Qt::ISODate) : QString(),
                 reference.isValid() ? reference.toString(Qt::ISODate) : QString());
    }
};

QTEST_GUILESS_MAIN(DateTakenTest)
#include "tst_datetaken.moc"
